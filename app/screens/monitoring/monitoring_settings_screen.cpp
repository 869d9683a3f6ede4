/*
 * Edits copies of the monitoring settings and hands them to the cubits only in save. The first
 * show copies the cubits' state, lays out the title and footer, and calls build for the switches
 * and metric rows. A tap changes the copies, updates the default flag and the count where the
 * change affects them, and builds the body again, so the widgets are made afresh from the fields.
 */
#include "app/screens/monitoring/monitoring_settings_screen.h"

#include <QLabel>

#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "app/bloc/auth/auth_cubit.h"
#include "app/component_library/bci_footer_button.h"
#include "app/component_library/kit_label.h"
#include "app/component_library/settings_rows.h"
#include "app/generated/l10n.h"
#include "app/gui/router.h"
#include "app/gui/widget_scope.h"
#include "app/screens/main/main_flow.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

using namespace design_literals;

MonitoringSettingsScreen::MonitoringSettingsScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MonitoringSettingsScreen"));
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::black);
  setPalette(palette);
}

void MonitoringSettingsScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A second pass would overwrite unsaved edits with the cubits' state and lay the page out twice.
  if (shown_) return;
  shown_ = true;
  const auto& graphics = readProvided<MonitoringGraphicCubit>(this)->state();
  const auto& settings = readProvided<MonitoringSettingsCubit>(this)->state();
  _defaultAllGraphics = graphics.defaultMonitoringGraphicAttributes;
  _isDefaultSettings = settings.isMonitoringDefaultSettings;
  _isNotificationEnable = settings.isNotificationEnable;
  _isPulseView = settings.isPulseView;
  _selectedGraphics = graphics.allMonitoringGraphicAttributes;
  // build uses the count to decide which rows can be tapped, so it must be known first.
  changeCount();

  const S& s = S::of(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* page = new QWidget(scroll);
  scroll->setWidget(page);
  content_ = new QVBoxLayout(page);
  content_->setContentsMargins(static_cast<int>(28_w), static_cast<int>(28_h), static_cast<int>(28_w), 0);
  content_->setSpacing(0);
  auto* title = kitLabel(s.expSettings_monitoring_settings(), AppTypography::heading1(), Qt::white, page);
  title->setWordWrap(true);
  content_->addWidget(title);
  content_->addSpacing(static_cast<int>(28_h));
  // The stretch is item 2, after the title (0) and the spacing (1). build inserts the body at 2,
  // which pushes the stretch below it.
  content_->addStretch(1);
  outer->addWidget(scroll, 1);
  outer->addWidget(new BciFooterButton({.onPressed = [this] { save(); },
                                        .text = s.button_save(),
                                        .onCancelPressed = [] { appRouter.goBack(); },
                                        .cancelText = s.global_back()},
                                       this));
  build();
}

void MonitoringSettingsScreen::build() {
  // A tap may have started this rebuild from inside the old rows: they go later.
  if (body_) {
    // The old body stays in the layout until the event loop deletes it, so it is hidden at once to
    // take no room beside the new one.
    body_->hide();
    body_->deleteLater();
  }
  rows_.clear();
  const S& s = S::of(this);
  body_ = new QWidget(content_->parentWidget());
  auto* layout = new QVBoxLayout(body_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  defaultToggle_ = new SettingsToggleButton(
      s.expSettings_default(), s.expSettings_defaultDesc(), [this](bool value) { setDefaultSwitch(value); },
      _isDefaultSettings, body_);
  layout->addWidget(defaultToggle_);
  notificationToggle_ = new SettingsToggleButton(
      s.expSettings_monitoring_notification(), s.expSettings_monitoring_notificationDesc(),
      [this](bool value) { setNotificationSwitch(value); }, _isNotificationEnable, body_);
  layout->addWidget(notificationToggle_);
  auto* list = new QWidget();
  auto* listLayout = new QVBoxLayout(list);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->setSpacing(0);
  for (std::size_t i = 0; i < _selectedGraphics.size(); ++i) {
    const auto& record = _selectedGraphics[i];
    // With two metrics selected every row can be tapped. With three, the unselected rows get an
    // empty callback while the selected ones stay live, so that one can be given up for another.
    const bool enabled = record.isSelected || _selectedCount < 3;
    const int position = static_cast<int>(i);
    auto* row = new SettingsCheckBox(
        TypeGraphicExtension::getTitle(record.type, s), record.isSelected,
        enabled ? std::function<void()>([this, position] { toggleGraphic(position); }) : std::function<void()>(),
        i + 1 == _selectedGraphics.size(), list);
    listLayout->addWidget(row);
    rows_.push_back(row);
  }
  layout->addWidget(new SettingsCard(s.expSettings_monitoring_whatToShow(), s.expSettings_monitoring_whatToShowDesc(),
                                     true, list, body_));
  content_->insertWidget(2, body_);
}

void MonitoringSettingsScreen::setDefaultSwitch(bool value) {
  if (value) {
    _isDefaultSettings = _isNotificationEnable = _isPulseView = true;
    _selectedGraphics = _defaultAllGraphics;
    changeCount();
  } else {
    // The choices stay as they are; a later isDefault call raises the flag again if they still
    // equal the defaults.
    _isDefaultSettings = false;
  }
  build();
}

void MonitoringSettingsScreen::setNotificationSwitch(bool value) {
  _isNotificationEnable = value;
  // The metric list is untouched here, so the count needs no update.
  isDefault();
  build();
}

void MonitoringSettingsScreen::toggleGraphic(int position) {
  // Only the index is checked. The limit of three is kept by the callbacks build hands out, so a
  // direct caller must keep to it.
  if (position < 0 || static_cast<std::size_t>(position) >= _selectedGraphics.size()) return;
  auto& record = _selectedGraphics[static_cast<std::size_t>(position)];
  record = record.copyWith(!record.isSelected);
  isDefault();
  changeCount();
  build();
}

void MonitoringSettingsScreen::isDefault() {
  // _isPulseView has no switch on this page: if it was loaded as false, the result stays false
  // until setDefaultSwitch(true) sets it.
  _isDefaultSettings = _isNotificationEnable && _isPulseView && _selectedGraphics == _defaultAllGraphics;
}

void MonitoringSettingsScreen::changeCount() {
  _selectedCount = static_cast<int>(
      std::count_if(_selectedGraphics.begin(), _selectedGraphics.end(), [](const auto& r) { return r.isSelected; }));
}

void MonitoringSettingsScreen::save() {
  auto graphics = readProvided<MonitoringGraphicCubit>(this);
  auto settings = readProvided<MonitoringSettingsCubit>(this);
  auto auth = maybeReadProvided<AuthCubit>(this);
  const QString email = auth ? auth->profileData().email.value_or(QString()) : QString();
  if (_isDefaultSettings) {
    graphics->updateAttributesList(_defaultAllGraphics, email);
    settings->setDefaultMonitoringSetting(email);
  }
  // These two calls run in the default case as well, so the page's own list and flags are what the
  // cubits receive last.
  graphics->updateAttributesList(_selectedGraphics, email);
  settings->setUserMonitoringSetting(_isDefaultSettings, _isNotificationEnable, _isPulseView, email);
  // Navigation comes last because it replaces this page, and the lookups above start from it.
  main_flow::startWithMain(1);
}
