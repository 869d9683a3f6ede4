/*
 * Shows a fixed list of remedies as tiles that fold open and shut. The screen keeps the indices of
 * the open entries, and a tile only displays the open flag it was built with. A tap runs the
 * tile's callback into toggle(), which changes the indices and has rebuild() replace all the tiles
 * and dividers. The list container and its layout must therefore exist before the first rebuild.
 */
#include "app/screens/connect_device/device_troubleshooting_screen.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "app/component_library/bci_scale_tap.h"
#include "app/component_library/kit_label.h"
#include "app/generated/l10n.h"
#include "app/gui/images.h"
#include "app/gui/router.h"
#include "app/screens/connect_device/connect_device_kit.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

const std::vector<FixOption>& fixOptions() {
  static const std::vector<FixOption> options = [] {
    // There is no widget here to pass to connectTexts(), so the current texts are used. The static
    // vector lives until the program ends, which keeps the returned reference valid.
    const S& texts = S::current();
    return std::vector<FixOption>{{texts.device_pairDevice(), texts.device_pairDeviceDesc()},
                                  {texts.device_restartDevice(), texts.device_ternOffAndConnectAgain()},
                                  {texts.device_firmwareUpdate(), texts.device_firmwareUpdateDesc()},
                                  {texts.global_updateApp(), texts.global_updateAppDesc()}};
  }();
  return options;
}

// The open flag is fixed for the tile's life and sets both the arrow and whether the description
// is visible. The whole face sits inside the tap area, so a tap on the description counts too.
FixOptionTile::FixOptionTile(const FixOption& option, bool open, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), open_(open), onTap_(std::move(onTap)) {
  auto* face = new QWidget;
  auto* column = new QVBoxLayout(face);
  column->setContentsMargins(0, qRound(units::h(16)), 0, qRound(units::h(16)));
  auto* row = new QHBoxLayout;
  row->addWidget(kitLabel(option.title, AppTypography::heading3(), Qt::white, face), 1);
  row->addWidget(
      (open ? Assets::svg::arrowUp : Assets::svg::arrowDown).svg(Qt::white, units::w(24), units::w(24), face));
  column->addLayout(row);
  auto* body = kitLabel(option.description, AppTypography::body(), QColor(255, 255, 255, 153), face);
  body->setObjectName(QStringLiteral("fixDescription"));
  body->setVisible(open);
  column->addWidget(body);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new BciScaleTap(
      face, [this] { tap(); }, 0.97, this));
}

// Calling an empty std::function would throw, hence the check. The callback leads to a rebuild
// that schedules this tile for deletion, so nothing should follow it here.
void FixOptionTile::tap() {
  if (onTap_) onTap_();
}

DeviceTroubleshootingScreen::DeviceTroubleshootingScreen(QWidget* parent) : QWidget(parent) {
  const S& texts = connectTexts(this);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("troubleshootingContent"));
  // The rule is tied to the object name because an unscoped background would spread to the child
  // widgets.
  content->setStyleSheet(QStringLiteral("#troubleshootingContent { background: black; }"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(qRound(units::w(16)), qRound(units::h(28)), qRound(units::w(16)), 0);
  column->addWidget(kitLabel(texts.device_optionsForFixError(), AppTypography::heading2(), Qt::white, content));
  list_ = new QWidget(content);
  auto* entries = new QVBoxLayout(list_);
  entries->setContentsMargins(0, 0, 0, 0);
  entries->setSpacing(0);
  column->addWidget(list_);
  column->addStretch(1);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setWidget(content);
  footer_ = new FooterSlot(this);
  footer_->set({.onPressed = [] { appRouter.goBack(); }, .text = texts.global_close()});
  layOutConnectScreen(this, scroll, footer_);
  rebuild();
}

// Dividers share the layout with the tiles, and the cast filters them out: four options make seven
// items, of which four are returned.
std::vector<FixOptionTile*> DeviceTroubleshootingScreen::tiles() const {
  std::vector<FixOptionTile*> found;
  for (int i = 0; i < list_->layout()->count(); ++i)
    if (auto* tile = qobject_cast<FixOptionTile*>(list_->layout()->itemAt(i)->widget())) found.push_back(tile);
  return found;
}

// Keeps opening order: with 0 and 2 open, toggling 0 leaves 2, and toggling 0 again gives 2, 0.
void DeviceTroubleshootingScreen::toggle(int index) {
  const auto found = std::find(open_.begin(), open_.end(), index);
  if (found != open_.end())
    open_.erase(found);
  else
    open_.push_back(index);
  rebuild();
}

void DeviceTroubleshootingScreen::rebuild() {
  QLayout* entries = list_->layout();
  // takeAt() hands over the layout item but not its widget, so the two are released separately.
  // The widget goes through deleteLater() because the tapped tile may still be running the
  // callback that led here.
  while (QLayoutItem* item = entries->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  const std::vector<FixOption>& options = fixOptions();
  for (int i = 0; i < static_cast<int>(options.size()); ++i) {
    // A divider precedes every entry but the first, so none stands at the top or the bottom.
    if (i > 0) {
      auto* divider = new QWidget(list_);
      divider->setFixedHeight(1);
      divider->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 51);"));
      entries->addWidget(divider);
    }
    const bool open = std::find(open_.begin(), open_.end(), i) != open_.end();
    entries->addWidget(new FixOptionTile(
        options[static_cast<std::size_t>(i)], open, [this, i] { toggle(i); }, list_));
  }
}
