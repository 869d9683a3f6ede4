/*
 * Turns a failed store opening into a black full-widget page: a title, the reason, the place on
 * disk, the technical cause and a footer of actions. The StoreProblem inside the failure decides
 * nearly everything, through one mapping to text and two static predicates that the constructor
 * asks for both the extra paragraph and the footer. The whole page is built once, in the
 * constructor, and is not updated later, so a new failure needs a new screen. Button presses only
 * run the callbacks handed in.
 */
#include "app/screens/store_failure/store_failure_screen.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/component_library/bci_footer_button.h"
#include "app/component_library/kit_label.h"
#include "app/generated/l10n.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

namespace {

using objectbox::StoreProblem;

// The switch has no default, so a compiler can warn when a new StoreProblem is added without a
// text. `other` breaks out to the general text, which also serves a value outside the enum.
QString reasonText(const S& texts, StoreProblem problem) {
  switch (problem) {
    case StoreProblem::damaged: return texts.store_failure_damaged();
    case StoreProblem::otherModel: return texts.store_failure_otherModel();
    case StoreProblem::notWritable: return texts.store_failure_notWritable();
    case StoreProblem::diskFull: return texts.store_failure_diskFull();
    case StoreProblem::noHome: return texts.store_failure_noHome();
    case StoreProblem::linked: return texts.store_failure_linked();
    case StoreProblem::other: break;
  }
  return texts.store_failure_other();
}

}  // namespace

// Shares no problem with offersTryAgain, and `noHome` is in neither, which leaves such a failure
// with Close alone. A new StoreProblem lands there too until it is added to one of the two.
bool StoreFailureScreen::offersFreshStart(StoreProblem problem) {
  return problem == StoreProblem::damaged || problem == StoreProblem::otherModel || problem == StoreProblem::linked;
}

bool StoreFailureScreen::offersTryAgain(StoreProblem problem) {
  return problem == StoreProblem::notWritable || problem == StoreProblem::diskFull || problem == StoreProblem::other;
}

StoreFailureScreen::StoreFailureScreen(const objectbox::StoreError& failure, const std::filesystem::path& folder,
                                       StoreFailureActions actions, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("storeFailure"));
  // Without auto-fill, Qt does not paint a child widget's Window colour, and the white texts would
  // stand on whatever the parent shows.
  setAutoFillBackground(true);
  QPalette background = palette();
  background.setColor(QPalette::Window, Qt::black);
  setPalette(background);

  const S& texts = S::ofOrCurrent(parent ? static_cast<QObject*>(parent) : this);
  const StoreProblem problem = failure.problem();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(qRound(units::w(24)), qRound(units::h(40)), qRound(units::w(24)), 0);
  column->setSpacing(qRound(units::h(16)));

  auto* title = kitLabel(texts.store_failure_title(), AppTypography::heading2(), Qt::white, this);
  title->setObjectName(QStringLiteral("storeFailureTitle"));
  column->addWidget(title);
  reason_ = kitLabel(reasonText(texts, problem), AppTypography::body(), Qt::white, this);
  reason_->setObjectName(QStringLiteral("storeFailureReason"));
  column->addWidget(reason_);

  // The failure's own path wins over the folder. When both are empty the caption and the label are
  // left out and location_ stays null, so users of location() must check it.
  const std::filesystem::path shown = failure.path().empty() ? folder : failure.path();
  if (!shown.empty()) {
    column->addWidget(
        kitLabel(texts.store_failure_file(), AppTypography::captionBig(), QColor(AppColors::kCaptionGrey), this));
    location_ = kitLabel(QString::fromStdString(shown.string()), AppTypography::body(), Qt::white, this);
    location_->setObjectName(QStringLiteral("storeFailureLocation"));
    location_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(location_);
  }
  if (offersFreshStart(problem)) {
    auto* kept = kitLabel(texts.store_failure_keptAside(), AppTypography::body(), Qt::white, this);
    kept->setObjectName(QStringLiteral("storeFailureKeptAside"));
    column->addWidget(kept);
  }
  // The technical cause, for the support service; the same text goes to the log.
  auto* details =
      kitLabel(QString::fromUtf8(failure.what()), AppTypography::captionBig(), QColor(AppColors::kCaptionGrey), this);
  details->setObjectName(QStringLiteral("storeFailureDetails"));
  details->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(details);
  column->addStretch(1);

  BciFooterButtonOptions footer{.onCancelPressed = actions.close, .cancelText = texts.button_close()};
  if (offersFreshStart(problem)) {
    footer.onPressed = actions.startFresh;
    footer.text = texts.store_failure_startFresh();
  } else if (offersTryAgain(problem)) {
    footer.onPressed = actions.tryAgain;
    footer.text = texts.store_failure_tryAgain();
  } else {
    // Replaces the whole options object, not just two members, so the cancel button set above
    // disappears. A full disk gives "try again" plus Close as cancel; `noHome` gives a single
    // Close as the main button.
    footer = {.onPressed = actions.close, .text = texts.button_close()};
  }
  footer.isColumn = true;
  footer_ = new BciFooterButton(std::move(footer), this);
  footer_->setObjectName(QStringLiteral("storeFailureFooter"));
  column->addWidget(footer_);
}
