/*
 * Shows a list of options in a bottom sheet and reports the one confirmed. Search text and row
 * taps go into model_, and the rows, and where needed the footer, are then rebuilt from it. The
 * constructor fills column_ from top to bottom; rebuildFooter appends at the end, so it has to run
 * after the list is in place. confirm passes the choice to onSelected and then closes the sheet
 * through the router.
 */
#include "app/component_library/bci_dropdown.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

#include <QVBoxLayout>
#include <algorithm>

#include "app/component_library/bci_footer_button.h"
#include "app/component_library/bci_pop_up.h"
#include "app/component_library/bci_scale_tap.h"
#include "app/component_library/frosted_backdrop.h"
#include "app/generated/l10n.h"
#include "app/gui/images.h"
#include "app/gui/router.h"
#include "app/gui/ui_utils.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

namespace {

// The drag handle over the sheet and the space under it, as over every bottom sheet.
constexpr int kHandleHeight = 6;
constexpr int kHandleGap = 8;
// Rows are fixed to this height, and sizeHint relies on it to work out the full list without
// measuring the rows.
constexpr int kRowHeight = 48;
// The tallest sheet a short list grows to, in design units of height: the screen above it
// stays in sight.
constexpr double kMostOfTheScreen = 650;

// One option row: 48 high, fill 0xFF303030, corners as its place in the list asks.
class DropdownRow : public QWidget {
 public:
  DropdownRow(const BciDropdownOption& option, bool marked, RowCorners corners) : corners_(corners) {
    using namespace design_literals;
    // rows() searches for this object name, so the two must stay the same.
    setObjectName(QStringLiteral("dropdownRow"));
    setProperty("marked", marked);
    setProperty("roundedTop", corners.top);
    setProperty("roundedBottom", corners.bottom);
    setFixedHeight(kRowHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(qRound(12_w), 0, qRound(12_w), 0);
    auto* title = new QLabel(app::capitalize(option.title), this);
    title->setFont(AppTypography::body().font(title->font()));
    title->setStyleSheet(QStringLiteral("color: rgba(255,255,255,153);"));
    row->addWidget(title, 1);
    if (marked) row->addWidget(Assets::svg::check.svg(QColor(Qt::white), 20, 20, this));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double r = units::r(12);
    const QRectF box(rect());
    QPainterPath shape;
    // A side that must stay square is pushed 2 * r past the box, so the clip cuts its arcs off.
    // With r = 12 and only the top rounded, the shape runs from 0 to 72, its lower arcs start at
    // 60, and the box ends at 48.
    shape.addRoundedRect(box.adjusted(0, corners_.top ? 0 : -2 * r, 0, corners_.bottom ? 0 : 2 * r), r, r);
    QPainterPath clip;
    clip.addRect(box);
    painter.fillPath(shape.intersected(clip), QColor(0xFF303030));
  }

 private:
  RowCorners corners_;
};

}  // namespace

BciDropdown::BciDropdown(BciDropdownArgs args, QWidget* parent)
    : QWidget(parent), args_(std::move(args)), model_(args_.options, args_.selectedOption) {
  using namespace design_literals;
  const S& texts = S::current();
  auto* backdrop = new FrostedBackdrop(23, QColor::fromRgba(0xE6171717), this);
  backdrop->setCorners(40, true);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(kHandleGap);
  outer->addWidget(newSheetHandle(this), 0, Qt::AlignHCenter);
  outer->addWidget(backdrop);
  column_ = new QVBoxLayout(backdrop);
  column_->setContentsMargins(0, qRound(24_w), 0, qRound(24_w));
  column_->setSpacing(0);

  auto* header = new QVBoxLayout;
  header->setContentsMargins(qRound(28_w), 0, qRound(28_w), 0);
  header->setSpacing(qRound(4_h));
  auto* title = new QLabel(args_.title, backdrop);
  title->setFont(AppTypography::heading1().font(title->font()));
  title->setStyleSheet(QStringLiteral("color: white;"));
  auto* message = new QLabel(args_.message, backdrop);
  message->setWordWrap(true);
  message->setFont(AppTypography::body().font(message->font()));
  message->setStyleSheet(QStringLiteral("color: #999999;"));
  header->addWidget(title);
  header->addWidget(message);
  column_->addLayout(header);
  column_->addSpacing(qRound(16_h));

  if (args_.searchBar) {
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(qRound(12_w), 0, qRound(12_w), 0);
    auto* icon = Assets::svg::search.svg(std::nullopt, 24, 24, backdrop);
    icon->setMinimumSize(40, 24);
    search_ = new QLineEdit(backdrop);
    search_->setFrame(false);
    search_->setPlaceholderText(texts.global_seach_bar_hint());
    search_->setFont(AppTypography::body().font(search_->font()));
    search_->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; color: white; padding-bottom: 8px;"
                       " border: none; border-bottom: 1px solid rgba(255,255,255,61); }"));
    searchRow->addWidget(icon);
    searchRow->addWidget(search_, 1);
    column_->addLayout(searchRow);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
      // The filter has to run first, since rebuildRows reads the filtered options. The footer
      // stays as it is.
      model_.filter(text);
      rebuildRows();
    });
  }
  column_->addSpacing(qRound(12_h));

  list_ = new QWidget(backdrop);
  listLayout_ = new QVBoxLayout(list_);
  listLayout_->setContentsMargins(0, 0, 0, 0);
  listLayout_->setSpacing(0);
  auto* scroll = scroll_ = new QScrollArea(backdrop);
  scroll->setWidget(list_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setStyleSheet(QStringLiteral("background: transparent;"));
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* listRow = new QHBoxLayout;
  listRow->setContentsMargins(qRound(12_w), 0, qRound(12_w), 0);
  listRow->addWidget(scroll);
  column_->addLayout(listRow, 1);
  rebuildRows();
  rebuildFooter();
}

QSize BciDropdown::sizeHint() const {
  // The sheet's design height, or, when the texts and all the options need more, that
  // height up to most of the screen: a short list (the age groups) shows every row whole
  // instead of scrolling its last one behind a scroll bar. Filtering never changes it.
  const int design = qRound(units::h(args_.searchBar ? 480 : 380));
  const int count = static_cast<int>(args_.options.size());
  // One row per option and a divider of 1 between neighbours: 5 options give 5 * 48 + 4 = 244. The
  // max keeps an empty list at 0 instead of -1.
  const int allRows = count * kRowHeight + std::max(0, count - 1);
  const int needed = column_->sizeHint().height() - scroll_->sizeHint().height() + allRows;
  // With units at 1:1 and no search field, a need of 300 gives 380, 500 stays 500 and 900 gives
  // 650. The inner max keeps the upper bound from falling below the lower one, as std::clamp
  // requires.
  const int sheet = std::clamp(needed, design, std::max(design, qRound(units::h(kMostOfTheScreen))));
  // The sheet itself, and the drag handle above it.
  return {qRound(units::w(390)), sheet + kHandleHeight + kHandleGap};
}

std::vector<QWidget*> BciDropdown::rows() const {
  std::vector<QWidget*> rows;
  for (auto* row : list_->findChildren<QWidget*>(QStringLiteral("dropdownRow"))) rows.push_back(row);
  std::sort(rows.begin(), rows.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
  return rows;
}

void BciDropdown::rebuildRows() {
  while (QLayoutItem* item = listLayout_->takeAt(0)) {
    // Deletion is deferred because the tapped row's handler may be the caller; clearing the parent
    // takes the old widget out of the list at once, so rows() no longer finds it.
    if (QWidget* widget = item->widget()) widget->deleteLater();
    if (QWidget* widget = item->widget()) widget->setParent(nullptr);
    delete item;
  }
  const auto& options = model_.filteredOptions();
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (i > 0) {
      auto* divider = new QWidget(list_);
      divider->setFixedHeight(1);
      divider->setStyleSheet(QStringLiteral("background: #383838;"));
      listLayout_->addWidget(divider);
    }
    // Copied, because the handler outlives this loop and the filtered list can change under a
    // reference.
    const BciDropdownOption option = options[i];
    auto* row = new DropdownRow(option, model_.isMarked(option), dropdownRowCorners(i, options.size()));
    auto* tap = new BciScaleTap(row, [this, option] {
      // Read before select changes the model. The footer takes canConfirm only when built, so it
      // is replaced on a tap that starts without a confirmable choice and kept on later ones.
      const bool wasConfirmable = model_.canConfirm();
      model_.select(option);
      rebuildRows();
      if (!wasConfirmable) rebuildFooter();
    });
    tap->setParent(list_);
    listLayout_->addWidget(tap);
  }
  listLayout_->addStretch();
}

void BciDropdown::rebuildFooter() {
  using namespace design_literals;
  if (footer_) footer_->deleteLater();
  footer_ = new BciFooterButton({.onPressed = [this] { confirm(); },
                                 .text = S::current().button_confirm(),
                                 .isEnabled = model_.canConfirm(),
                                 .isLight = true,
                                 .padding = QMargins(qRound(12_w), qRound(12_h), qRound(12_w), qRound(12_h))},
                                list_->parentWidget());
  // The layout moves the footer from the scroll area's viewport, its parent so far, to the
  // backdrop and places it below the list.
  column_->addWidget(footer_);
}

void BciDropdown::confirm() {
  if (!model_.selectedOption()) return;
  // The choice and the callback are copied first, so a callback that destroys the sheet leaves
  // nothing here pointing into it.
  const BciDropdownOption chosen = *model_.selectedOption();
  auto onSelected = args_.onSelected;
  if (onSelected) onSelected(chosen);
  appRouter.goBack();
}

RouteFuture<std::any> showBciDropdown(BciDropdownArgs args) {
  auto* sheet = new BciDropdown(std::move(args));
  Navigator* navigator = appRouter.navigatorKey()->currentNavigator();
  // Without a navigator nothing takes over the sheet, so it is deleted here and the caller gets a
  // default-constructed future; onSelected is not called.
  if (!navigator) {
    delete sheet;
    return {};
  }
  return navigator->push(RouteSpec::sheet(), sheet);
}
