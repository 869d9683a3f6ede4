/*
 * Edits a working copy of a preset: the selected trackings, a band for each metric of a fixed
 * table, a colour and two text fields. The constructor fills that copy from the arguments and
 * builds the page; initState() follows once the settings holder can be reached from the widget,
 * and adds what depends on it and on the device session. Switching a metric rebuilds the rows and
 * the footer, while moving a band only updates the copy. The copy reaches the holder in
 * onPrimary(), and the holder's done state leads to the main screen.
 */
#include "app/screens/trackings/settings/custom_preset_screen.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "app/bloc/device/device_screen_bloc.h"
#include "app/bloc/experimental/experimental_bloc.h"
#include "app/bloc/tracking/tracking_settings_cubit.h"
#include "app/component_library/bci_button.h"
#include "app/component_library/bci_footer_button.h"
#include "app/component_library/bci_pop_up.h"
#include "app/component_library/bci_text_input.h"
#include "app/component_library/settings_slider.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/router.h"
#include "app/gui/widget_scope.h"
#include "app/screens/main/main_flow.h"
#include "app/screens/main/main_screen.h"
#include "app/screens/trackings/settings/settings_screen_kit.h"
#include "app/screens/trackings/widgets/preset_card_widget.h"
#include "app/theme/design_units.h"

using namespace design_literals;

const std::vector<CustomPresetMetric>& customPresetMetrics() {
  using T = TypeTracking;
  // Built on the first call and then kept, so the returned reference stays valid. The order of the
  // entries is both the order of the rows and the index into bands_.
  static const std::vector<CustomPresetMetric> metrics = {
      {T::cognitive, 0, 100, 5, QStringLiteral("%"), 60, 80},
      {T::calmness, 0, 100, 5, QStringLiteral("%"), 10, 30},
      {T::focus, 0, 100, 5, QStringLiteral("%"), 60, 80},
      {T::stress, 0, 100, 5, QStringLiteral("%"), 60, 80},
      {T::anger, 0, 100, 5, QStringLiteral("%"), 60, 80},
      {T::selfControl, 0, 100, 5, QStringLiteral("%"), 60, 80},
      {T::relaxation, 0, 10, 0.2, QString(), 1, 4},
      {T::concentration, 0, 10, 0.2, QString(), 2, 5},
      {T::fatigue, 0, 10, 0.2, QString(), 0, 3},
      {T::reverseFatigue, 0, 10, 0.2, QString(), 0, 3},
      {T::alfaGravity, 0, 20, 0.2, QString(), 4, 6},
      {T::pulse, 40, 150, 5, QStringLiteral(" "), 60, 90},
  };
  return metrics;
}

namespace {

// Finds a metric's place in the table, which is also its place in bands_. A type without an entry
// gives -1, so the result has to be checked before it is used as an index.
int metricIndex(TypeTracking type) {
  const auto& metrics = customPresetMetrics();
  for (std::size_t i = 0; i < metrics.size(); ++i)
    if (metrics[i].type == type) return int(i);
  return -1;
}

}  // namespace

TrackingCustomPresetScreen::TrackingCustomPresetScreen(CustomPresetArguments arguments, QWidget* parent)
    : QWidget(parent), arguments_(std::move(arguments)) {
  // scrollingSettingsPage() reads this name for its style sheet, so it has to be set before that
  // call.
  setObjectName(QStringLiteral("customPresetScreen"));
  // Each table entry gets a band, switched on or not, so a row can be adjusted before it is
  // selected. The pulse, for example, starts with 60 to 90 on its scale of 40 to 150.
  for (const auto& metric : customPresetMetrics()) bands_.emplace_back(metric.lower, metric.upper);
  if (arguments_.trackings) {
    selectedTrackings_ = *arguments_.trackings;
    selectedCount_ = 3;
    // The preset's own thresholds replace the table's defaults; metrics outside the preset keep
    // the defaults. A tracking whose type is not in the table stays selected but has no band to
    // fill.
    for (const TrackingModel& t : selectedTrackings_)
      if (int i = metricIndex(t.typeTracking); i >= 0) bands_[i] = {t.selectedStartValue, t.selectedEndValue};
    // The preset's own colour, so a change keeps it.
    if (arguments_.color) presetColor_ = *arguments_.color;
  }
  const S& texts = popUpTexts(this);
  QVBoxLayout* column = scrollingSettingsPage(this, QStringLiteral("customPresetContent"), &footerSlot_);
  // The returned column is the content widget's own layout, so its parent widget is the content.
  QWidget* content = column->parentWidget();
  column->addWidget(settingsText(texts.tracking_custom_personalTracking(),
                                 QStringLiteral("color: white; font-size: 28px;"), content));
  column->addWidget(settingsText(texts.tracking_custom_createYourPreset(),
                                 QStringLiteral("color: rgba(255,255,255,153); font-size: 14px;"), content));
  // The name decides whether the primary button is enabled, so each change of it rebuilds the
  // footer.
  name_ = new BciTextInput({.labelText = texts.tracking_custom_namePreset(),
                            .maxLength = 18,
                            .onChanged = [this](const QString&) { renderFooter(); }},
                           content);
  name_->controller()->setText(arguments_.name.value_or(QString()));
  column->addWidget(name_);
  description_ = new BciTextInput({.labelText = texts.tracking_custom_descPreset()}, content);
  description_->controller()->setText(arguments_.description.value_or(QString()));
  column->addWidget(description_);
  column->addWidget(settingsText(texts.parameters(), QStringLiteral("color: white; font-size: 20px;"), content));
  column->addWidget(settingsText(texts.tracking_custom_selectParameters(),
                                 QStringLiteral("color: rgba(255,255,255,153); font-size: 14px;"), content));
  rows_ = new QVBoxLayout;
  rows_->setSpacing(8);
  column->addLayout(rows_);
  column->addWidget(
      settingsText(texts.tracking_settings_colorPreset(), QStringLiteral("color: white; font-size: 16px;"), content));
  picker_ = new ColorPickerWidget(
      presetColor_, [this](std::uint32_t argb) { pickColor(argb); }, content);
  column->addWidget(picker_);
  column->addStretch(1);
  // The device session has not been read yet, so the pulse row is left out here; initState()
  // builds the rows again.
  renderRows();
  renderFooter();
}

// The holder is looked up through the widget's surroundings, so it may be out of reach until the
// screen is placed or shown. Both events try again, and initialised_ keeps initState() to a single
// run.
bool TrackingCustomPresetScreen::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (!initialised_ && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) &&
      maybeReadProvided<TrackingSettingsCubit>(this))
    initState();
  return handled;
}

// The flag is set first, so an event raised by the work below cannot start it again. The settings
// holder must be reachable here, which event() has checked; the device session may be missing.
void TrackingCustomPresetScreen::initState() {
  initialised_ = true;
  expBloc_ = readProvided<TrackingSettingsCubit>(this);
  _deviceBloc = maybeReadProvided<DeviceScreenBloc>(this);
  renderRows();
  bind(this, expBloc_,
       {.build = [this](const TrackingSettingsState&) { renderFooter(); },
        .listen =
            [this](const TrackingSettingsState&) {
              auto experimental = maybeReadProvided<ExperimentalBloc>(this);
              // Tabs count from 0, so the last one is the count less one: with the fallback of 4
              // tabs, the screen opens tab 3.
              const int tabs = experimental ? MainScreen::checkEnabledTabs(experimental->state()) : 4;
              main_flow::startWithMain(tabs - 1);
            },
        .listenWhen = [](const TrackingSettingsState&, const TrackingSettingsState& state) { return state.isDone(); }});
}

QString TrackingCustomPresetScreen::email() const { return signedInEmail(this); }

std::pair<double, double> TrackingCustomPresetScreen::band(TypeTracking type) const {
  const int i = metricIndex(type);
  return i < 0 ? std::pair<double, double>{0, 0} : bands_[i];
}

bool TrackingCustomPresetScreen::_isActiveToggle(TypeTracking type) const {
  return std::any_of(selectedTrackings_.begin(), selectedTrackings_.end(),
                     [type](const TrackingModel& t) { return t.typeTracking == type; });
}

std::vector<TypeTracking> TrackingCustomPresetScreen::shownMetrics() const {
  std::vector<TypeTracking> shown;
  // A heart rate of 0 counts as no reading and hides the pulse row, as does a missing device
  // session.
  const bool heartRate = _deviceBloc && _deviceBloc->heartRate() != 0;
  for (const auto& metric : customPresetMetrics())
    if (metric.type != TypeTracking::pulse || heartRate) shown.push_back(metric.type);
  return shown;
}

bool TrackingCustomPresetScreen::isPrimaryEnabled() const {
  const QString name = name_->controller()->text();
  // The cheap checks come first; names are compared only for a complete preset with a name.
  if (selectedCount_ != 3 || name.isEmpty()) return false;
  // Another preset's name is refused by the holder; the button says so at once.
  const QString own = arguments_.name.value_or(QString());
  return std::none_of(readyTrackings().begin(), readyTrackings().end(), [&](const PresetModel& preset) {
    // In edit mode the preset may keep the name it was opened with. A preset opened as "A" can be
    // saved as "A" or as an unused "B", but not as "C" if another preset has that name.
    return preset.name == name && !(isEditMode() && preset.name == own);
  });
}

// Acts only on a real change: asking for "on" twice neither adds a second entry nor raises the
// count. selectedCount_ and selectedTrackings_ have to change together here, since the footer
// checks the count and the saved preset takes the list.
void TrackingCustomPresetScreen::toggle(TypeTracking type, bool on) {
  const int i = metricIndex(type);
  if (i < 0) return;
  if (on && !_isActiveToggle(type)) {
    // With three metrics on, a fourth is refused until one is switched off. renderRows() passes
    // the same limit to the sliders through isEnableSelect.
    if (selectedCount_ >= 3) return;
    const auto& metric = customPresetMetrics()[i];
    ++selectedCount_;
    selectedTrackings_.push_back({.startValue = metric.start,
                                  .endValue = metric.end,
                                  .selectedStartValue = bands_[i].first,
                                  .selectedEndValue = bands_[i].second,
                                  .isSelected = false,
                                  .typeTracking = type,
                                  .isPinned = false});
  } else if (!on && _isActiveToggle(type)) {
    --selectedCount_;
    std::erase_if(selectedTrackings_, [type](const TrackingModel& t) { return t.typeTracking == type; });
  }
  // The call comes from a switch inside a row that renderRows() deletes. Queuing the rebuild lets
  // the switch finish its handler first; rebuilding at once would delete it while its code is
  // still running.
  QMetaObject::invokeMethod(
      this,
      [this] {
        renderRows();
        renderFooter();
      },
      Qt::QueuedConnection);
}

void TrackingCustomPresetScreen::moveBand(TypeTracking type, double lower, double upper) {
  const int i = metricIndex(type);
  if (i < 0) return;
  // The band is remembered for metrics that are off as well, and toggle() picks it up later. A
  // selected metric also gets it in its tracking, which is what onPrimary() saves. No row is
  // rebuilt, so the slider being dragged survives.
  bands_[i] = {lower, upper};
  for (TrackingModel& t : selectedTrackings_)
    if (t.typeTracking == type) t = t.copyWith({.selectedStartValue = lower, .selectedEndValue = upper});
}

void TrackingCustomPresetScreen::pickColor(std::uint32_t argb) {
  presetColor_ = argb;
  picker_->setSelected(argb);
}

void TrackingCustomPresetScreen::onPrimary() {
  // The state is checked again here, because this method is public and can be called without the
  // button. Before initState() there is no holder to save to.
  if (!isPrimaryEnabled() || !expBloc_) return;
  const PresetModel preset{.name = name_->controller()->text(),
                           .trackings = selectedTrackings_,
                           .selectedColor = QColor::fromRgba(presetColor_)};
  const QString description = description_->controller()->text();
  if (isEditMode()) {
    // The opening name goes along with the new preset, so the holder can tell which preset changes
    // even after a rename.
    expBloc_->changeCustomPreset(description, arguments_.name.value_or(QString()), preset, email());
  } else {
    // While the holder is loading, a new preset is not added and the screen stays open with its
    // input.
    if (expBloc_->state().isLoading()) return;
    expBloc_->addCustomPreset(description, preset, email());
  }
  appRouter.goBack();
}

void TrackingCustomPresetScreen::onSecondary() {
  if (isEditMode()) return showDeleteConfirmation();
  appRouter.goBack();
}

void TrackingCustomPresetScreen::showDeleteConfirmation() {
  // The holder, name and e-mail are captured by value, so the callback needs nothing from this
  // screen when it runs.
  showDeletePresetConfirmation(this, [bloc = expBloc_, name = arguments_.name.value_or(QString()), email = email()] {
    if (bloc) bloc->removeCustomPreset(name, email);
  });
}

void TrackingCustomPresetScreen::renderRows() {
  // takeAt() hands the item over to the caller, and deleting the item does not delete its widget,
  // so both are deleted here.
  while (QLayoutItem* item = rows_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const S& texts = popUpTexts(this);
  for (TypeTracking type : shownMetrics()) {
    const auto& metric = customPresetMetrics()[metricIndex(type)];
    const auto [lower, upper] = band(type);
    rows_->addWidget(new SettingsDoubleSlider(
        {.title = TypeTrackingExtension::title(type, texts),
         .description = TypeTrackingExtension::subTitle(type, texts),
         .values = std::make_shared<std::array<double, 2>>(std::array<double, 2>{lower, upper}),
         .min = metric.start,
         .max = metric.end,
         .step = metric.step,
         .onChanged = [this, type](const std::array<double, 2>& pair) { moveBand(type, pair[0], pair[1]); },
         .valueSign = metric.unit,
         .isCustomPreset = true,
         .isEnableSelect = selectedCount_ < 3,
         .isSelected = _isActiveToggle(type),
         .onPressedToggle = [this, type](bool on) { toggle(type, on); }}));
  }
}

void TrackingCustomPresetScreen::renderFooter() {
  if (!footerSlot_) return;  // the fields are filled before the bar exists
  const S& texts = popUpTexts(this);
  // Deleting the old bar also takes it out of the slot's layout. On the first call the pointer is
  // null and delete does nothing.
  delete footer_;
  footer_ = new BciFooterButton({.onPressed = [this] { onPrimary(); },
                                 .text = isEditMode() ? texts.tracking_custom_change() : texts.button_save(),
                                 .onCancelPressed = [this] { onSecondary(); },
                                 .cancelText = isEditMode() ? texts.button_delete() : texts.global_back(),
                                 .isEnabled = isPrimaryEnabled(),
                                 .isLight = true},
                                this);
  footerSlot_->addWidget(footer_);
}
