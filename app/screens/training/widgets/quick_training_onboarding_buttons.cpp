/*
 * Lays out the settings, start and back buttons and keeps the start button in step with two state
 * holders. The constructor builds the first and last once and calls renderStart(), which the
 * bindings to the holders call again later. Each call reads both holders, works out a
 * StartButtonRule and replaces the button only if the rule has changed.
 */
#include "app/screens/training/widgets/quick_training_onboarding_buttons.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/bloc/course/course_screen_bloc.h"
#include "app/bloc/device/device_screen_bloc.h"
#include "app/component_library/bci_button.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/images.h"
#include "app/gui/router.h"
#include "app/gui/widget_scope.h"
#include "app/theme/design_units.h"

using namespace design_literals;

// The label and the enabled flag are decided separately, so a button can read "Start" and still be
// disabled: with a baseline and a ready playlist but no device, the label is start and enabled is
// false.
StartButtonRule startButtonRule(bool hasDevice, bool hasBaseline, bool isSoon, bool isPlaylistReady) {
  using Label = StartButtonRule::Label;
  StartButtonRule rule;
  if (hasBaseline || isSoon)
    rule.label = isPlaylistReady ? Label::start : Label::chooseATune;
  else
    rule.label = hasDevice ? Label::loading : Label::unavailable;
  rule.enabled = hasDevice && hasBaseline && !isSoon && isPlaylistReady;
  return rule;
}

QString startButtonText(StartButtonRule::Label label, const S& texts) {
  switch (label) {
    case StartButtonRule::Label::start: return texts.trainings_start();
    case StartButtonRule::Label::chooseATune: return texts.button_choose_a_tune();
    case StartButtonRule::Label::unavailable: return texts.training_onboarding_button_unavailable();
    case StartButtonRule::Label::loading: return texts.training_onboarding_button_preparing();
  }
  // Reached only by a value outside the enum, as each label returns above.
  return {};
}

namespace {

BciButtonOptions lightButton(QString text, std::function<void()> onPressed, bool enabled) {
  // An enabled button keeps its look even where its owner gave no action.
  std::function<void()> action = [onPressed = std::move(onPressed)] {
    if (onPressed) onPressed();
  };
  // A disabled button gets an empty action as well as the cleared flag.
  return {.onPressed = enabled ? std::move(action) : std::function<void()>{},
          .text = std::move(text),
          .color = Qt::white,
          .textColor = QColor(Qt::black),
          .height = 48_h,
          .isEnabled = enabled};
}

}  // namespace

QuickTrainingOnboardingButtons::QuickTrainingOnboardingButtons(Fields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)) {
  const S& texts = S::ofOrCurrent(this);
  const bool soon = fields_.training.isSoon.value_or(false);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(qRound(12_w), qRound(12_h), qRound(12_w), qRound(20_h));
  column->setSpacing(qRound(20_h));
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(qRound(8_w));
  BciButtonOptions settings = lightButton(texts.global_settings(), fields_.onSettings, !soon);
  settings.prefix = Assets::svg::settingsSlider.svg(Qt::black, 20_w, 20_w);
  settings.isFullWidth = true;
  settings_ = new BciButton(std::move(settings), this);
  row->addWidget(settings_, 1);
  // The slot holds the start button's place in the row, so renderStart() can delete and recreate
  // the button without disturbing the row's order or its equal stretch.
  startSlot_ = new QWidget(this);
  auto* slot = new QVBoxLayout(startSlot_);
  slot->setContentsMargins(0, 0, 0, 0);
  row->addWidget(startSlot_, 1);
  column->addLayout(row);
  BciButtonOptions back = lightButton(
      texts.global_back(), [] { appRouter.goBack(); }, true);
  back.isFullWidth = true;
  back_ = new BciButton(std::move(back), this);
  column->addWidget(back_);
  // Needs the slot and its layout, so it runs after both are made.
  renderStart();
  // The state passed in is ignored, because the rule depends on both holders and renderStart()
  // reads them itself.
  bind<DeviceScreenBloc>(this, {.build = [this](const auto&) { renderStart(); }});
  bind<CourseScreenBloc>(this, {.build = [this](const auto&) { renderStart(); }});
}

void QuickTrainingOnboardingButtons::renderStart() {
  const auto device = maybeReadProvided<DeviceScreenBloc>(this);
  const auto course = maybeReadProvided<CourseScreenBloc>(this);
  const StartButtonRule rule =
      startButtonRule(device && device->hasDevice(), course && course->trainingRelaxBaseline != 0,
                      fields_.training.isSoon.value_or(false), fields_.isPlaylistReady);
  // The check of start_ matters on the first call: without a device, a baseline or the soon flag
  // the rule equals the default rule_, and comparing alone would leave the slot empty.
  if (start_ && rule == rule_) return;
  rule_ = rule;
  // A pointer from startButton() is valid only until the rule next changes.
  delete start_;
  BciButtonOptions options =
      lightButton(startButtonText(rule.label, S::ofOrCurrent(this)), fields_.onStart, rule.enabled);
  options.isFullWidth = true;
  start_ = new BciButton(std::move(options), startSlot_);
  startSlot_->layout()->addWidget(start_);
}
