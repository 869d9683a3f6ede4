/*
 * Shows a centred line of text with a link, and fetches the documents behind such a link. The two
 * parts are not wired together: a caller passes the list from getPolicies to the PolicyUrl
 * constructor, which keeps its own copy. A tap on the link hands that copy to openPolicies.
 */
#include "app/component_library/policy_url.h"

#include <QHBoxLayout>
#include <QLabel>

#include "app/component_library/bci_scale_tap.h"
#include "app/di/get_it.h"
#include "app/generated/l10n.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"
#include "app/utils/url_utils.h"
#include "my_logger/my_logger.h"

namespace {

// The leading text: it asks for the width of its text on one line, so it wraps only
// when the row is narrower than that (a wrapping label alone would ask for a narrow
// column of a few words).
class LeadText : public QLabel {
 public:
  LeadText(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A freshly built policy lacks this flag, and without it the layout would not ask for the
    // greater height that wrapped text needs.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  QSize sizeHint() const override {
    const QMargins margins = contentsMargins();
    // A text 120 wide with no margins asks for 121.
    const int oneLine = fontMetrics().horizontalAdvance(text()) + 2 * margin() + margins.left() + margins.right() + 1;
    return {oneLine, heightForWidth(oneLine)};
  }
};

}  // namespace

int openPolicies(const std::vector<DocumentData>& policies, app::UrlLauncher& launcher) {
  int opened = 0;
  for (const auto& document : policies) {
    if (!document.url) continue;
    // The try sits inside the loop so that a throwing document costs only itself. The count rises
    // after the launch: of three documents, one without a url and one that throws, the result is
    // 1. Only exceptions derived from std::exception are caught.
    try {
      app::launchInBrowser(*document.url, launcher);
      ++opened;
    } catch (const std::exception& error) {
      my_logger::MyLogger::log(QStringLiteral("PolicyUrl"), my_logger::DataLogType::ERRORS,
                               QStringLiteral("openPolicies"), QString::fromUtf8(error.what()),
                               my_logger::LogLevel::WARNING);
    }
  }
  return opened;
}

PolicyUrl::PolicyUrl(std::vector<DocumentData> policies, const QString& text, app::UrlLauncher* launcher,
                     QWidget* parent)
    : QWidget(parent), policies_(std::move(policies)), launcher_(launcher) {
  using namespace design_literals;
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(28, 12, 28, 12);
  row->setSpacing(qRound(2_w));
  // Together with the stretch at the end this centres the pair.
  row->addStretch();
  auto* lead = new LeadText(text, this);
  lead->setObjectName(QStringLiteral("policyLead"));
  lead->setFont(AppTypography::captionSmall().font(lead->font()));
  lead->setStyleSheet(QStringLiteral("color: #9D9F9E;"));
  auto* linkText = new QLabel(S::current().registration_termsOfUse());
  linkText->setFont(AppTypography::captionSmall().font(linkText->font()));
  linkText->setStyleSheet(QStringLiteral("color: #9DC4FF;"));
  // The launcher is looked up at the tap, not at construction. One that was passed in is held as a
  // plain pointer, so it must outlive this widget.
  link_ = new BciScaleTap(
      linkText, [this] { openPolicies(policies_, launcher_ ? *launcher_ : app::defaultUrlLauncher()); }, 0.97, this);
  row->addWidget(lead);
  row->addWidget(link_);
  row->addStretch();
}

void getPolicies(const QString& countryUuid, std::function<void(PoliciesResult)> done) {
  auto api = getIt.get<BaseApiService>();
  api->getDocuments(DocumentsRequest{countryUuid},
                    [api, done = std::move(done)](BaseApiService::DocumentsResult result) {
                      if (!result) {
                        done(std::unexpected(result.error()));
                        return;
                      }
                      // A caller cannot tell an unsuccessful response from a country without
                      // documents, as both arrive as an empty list.
                      done(result->success ? result->list : std::vector<DocumentData>{});
                    });
}
