/*
 * Shows the list of help entries in one scrollable card, and each entry opens its answer page when
 * tapped. If the screen is given a parent name that matches a section, the first show event
 * schedules a scroll to that entry, and the entry is highlighted once the scroll ends. The section
 * value ties these steps together: it is the key of the button map and the target passed from
 * showEvent() through bringIntoView() to highlight().
 */
#include "app/screens/menu/faqs_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/bloc/device/device_screen_bloc.h"
#include "app/component_library/bci_footer_button.h"
#include "app/component_library/bci_scale_tap.h"
#include "app/component_library/kit_label.h"
#include "app/component_library/settings_rows.h"
#include "app/generated/l10n.h"
#include "app/gui/router.h"
#include "app/screens/menu/menu_flow.h"
#include "app/theme/app_typography.h"
#include "app/utils/scheduler.h"

using namespace std::chrono_literals;

namespace {

// The display order of the entries. The constructor pairs this array by index with its own list of
// titles and texts, so an entry added, removed or moved here needs the same change there.
constexpr HelperParentName kSections[] = {HelperParentName::connectionHeadphones, HelperParentName::connectionHeadband,
                                          HelperParentName::resistance, HelperParentName::calibration,
                                          HelperParentName::metrics};

QColor whiteAt(double opacity) {
  QColor colour(Qt::white);
  colour.setAlphaF(opacity);
  return colour;
}

// The card that holds the entries: white at 10 %, rounded.
class FAQCard : public QWidget {
 public:
  explicit FAQCard(QWidget* parent = nullptr) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(whiteAt(0.1));
    painter.drawRoundedRect(rect(), 40, 40);
  }
};

}  // namespace

FAQButton::FAQButton(const QString& title, const QString& markdown, HelperParentName section, QWidget* parent)
    : QWidget(parent), title_(title), markdown_(markdown), section_(section) {
  // The padding is the row's layout margin: a label is a frame, whose own contents
  // margins Qt recomputes when the style is polished.
  auto* row = new QWidget;
  auto* padding = new QHBoxLayout(row);
  padding->setContentsMargins(28, 16, 28, 16);
  label_ = kitLabel(title, AppTypography::body(), whiteAt(0.7), row);
  label_->setWordWrap(false);
  // Without word wrap a label's minimum width is that of its text. An explicit minimum of 1
  // overrides that, so a long title can't force the row wider than the card.
  label_->setMinimumWidth(1);
  padding->addWidget(label_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new BciScaleTap(
      row, [this] { tap(); }, 0.97, this));
}

void FAQButton::setHighlighted(bool highlighted) {
  highlighted_ = highlighted;
  // Works on a copy of the label's palette, so only the text colour changes: full white when
  // highlighted, otherwise the same 70 % white as at construction.
  QPalette palette = label_->palette();
  palette.setColor(QPalette::WindowText, highlighted ? QColor(Qt::white) : whiteAt(0.7));
  label_->setPalette(palette);
  update();
}

// A parent paints before its children, so the grey fill lies behind the label.
void FAQButton::paintEvent(QPaintEvent*) {
  if (!highlighted_) return;
  QPainter(this).fillRect(rect(), QColor(0xFF303030));
}

void FAQButton::tap() { menu_flow::goToFAQAnswer(title_, markdown_); }

FAQDivider::FAQDivider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

void FAQDivider::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), whiteAt(0.1)); }

FAQsScreen::FAQsScreen(std::optional<QString> parentName, QWidget* parent)
    : QWidget(parent), parentName_(std::move(parentName)) {
  const S& texts = S::current();
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::black);
  setPalette(palette);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* page = new QWidget();
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new SettingsHeader(texts.faqs_title(), texts.faqs_description(), page));
  auto* card = new FAQCard(page);
  auto* entries = new QVBoxLayout(card);
  entries->setContentsMargins(0, 24, 0, 24);
  entries->setSpacing(0);
  const std::pair<QString, QString> content[] = {
      {texts.instructions_headphones_connection_button(),
       DeviceTypeName::faqsConnectingInstructionsMarkdown(BciDeviceType::OrvaneHeadphones, texts)},
      {texts.instructions_headband_connection_button(),
       DeviceTypeName::faqsConnectingInstructionsMarkdown(BciDeviceType::OrvaneBand, texts)},
      {texts.faq_electrodes_resistance_title(), texts.faq_electrodes_resistance_md()},
      {texts.faq_device_calibration_title(), texts.faq_device_calibration_md()},
      {texts.faq_metrics_title(), texts.faq_metrics_md()},
  };
  for (std::size_t i = 0; i < std::size(kSections); ++i) {
    // Dividers go only between entries, so five entries get four.
    if (i > 0) entries->addWidget(new FAQDivider(card));
    auto* button = new FAQButton(content[i].first, content[i].second, kSections[i], card);
    buttons_[kSections[i]] = button;
    entries->addWidget(button);
  }
  column->addWidget(card);
  column->addStretch(1);
  scroll_->setWidget(page);
  outer->addWidget(scroll_, 1);
  outer->addWidget(new BciFooterButton(
      {.onPressed = [] { appRouter.goBack(); }, .text = texts.global_back(), .isLight = true}, this));
}

// Returns null for a section that has no entry in the list.
FAQButton* FAQsScreen::button(HelperParentName section) const {
  const auto found = buttons_.find(section);
  return found == buttons_.end() ? nullptr : found->second;
}

void FAQsScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The scroll is a one-time event: showing the screen again, for instance after coming back from
  // an answer, doesn't move the list. Without a parent name nothing is scheduled.
  if (started_ || !parentName_) return;
  started_ = true;
  std::optional<HelperParentName> section;
  for (HelperParentName candidate : kSections)
    if (helperParentNameValue(candidate) == *parentName_) section = candidate;
  // A name that matches no section leaves the list at the top with nothing highlighted.
  if (!section) return;
  // After the first frame, when the entries have been laid out.
  frame_ = appScheduler().callAfter(0ms, [this, target = *section] { bringIntoView(target); });
}

void FAQsScreen::bringIntoView(HelperParentName section) {
  FAQButton* entry = button(section);
  if (!entry) return;
  // Applies pending layout work first, the screen's and then the page's, since the positions read
  // below would otherwise be out of date.
  layout()->activate();
  scroll_->widget()->layout()->activate();
  QScrollBar* bar = scroll_->verticalScrollBar();
  // Measured from the top of the page, the same scale as the scroll bar's value, so the two can be
  // compared directly.
  const int top = entry->mapTo(scroll_->widget(), QPoint(0, 0)).y();
  const int viewport = scroll_->viewport()->height();
  const int from = bar->value();
  // Moves as little as possible. An entry above the view is aligned to its top, one below to its
  // bottom, and a visible one stays put. With a 600 px viewport at 0, an entry at 700 that is 50
  // high gives 700 + 50 - 600 = 150.
  int to = from;
  if (top < from)
    to = top;
  else if (top + entry->height() > from + viewport)
    to = top + entry->height() - viewport;
  // Keeps the target within the bar's range; on a page that fits the viewport the range is empty
  // and the target becomes 0.
  to = std::clamp(to, bar->minimum(), bar->maximum());
  // Ease-out over 300 ms, then the highlight.
  const auto start = appScheduler().now();
  scrolling_ = appScheduler().callEvery(16ms, [this, bar, from, to, start, section] {
    // Progress comes from elapsed time, not from the number of ticks, so late ticks don't lengthen
    // the scroll. Capping it at 1 makes the last step land exactly on the target.
    const double t = std::min(1.0, double((appScheduler().now() - start).count()) / 300.0);
    // The cubic curve covers most of the way early: at t = 0.5 it gives 1 - 0.125 = 0.875, so a
    // 200 px scroll has already moved 175 px.
    const double eased = 1.0 - std::pow(1.0 - t, 3);
    bar->setValue(from + qRound((to - from) * eased));
    // An entry that was already in view goes through the same ticks without moving, so its
    // highlight appears after the same delay.
    if (t < 1.0) return;
    scrolling_.cancel();
    highlight(section);
  });
}

void FAQsScreen::highlight(HelperParentName section) {
  highlighted_ = section;
  // Sets every button, not just the target, so at most one entry is highlighted at a time.
  for (auto& [name, entry] : buttons_) entry->setHighlighted(name == section);
}
