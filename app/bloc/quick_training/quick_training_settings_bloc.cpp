/*
 * Loads and stores a user's choices for one training type through QSettings. Both event handlers
 * are registered in the constructor, build their keys with the same static key functions and end
 * by publishing a loaded state. A get reads everything from the preferences, while a save writes
 * the fields it was given and fills most of the others from the current state. The stored enum
 * values are plain indexes, so the order of the enumerations is part of the stored format.
 */
#include "app/bloc/quick_training/quick_training_settings_bloc.h"

#include <stdexcept>

#include "app/models/network/json_record.h"
#include "app/utils/debug_trace.h"
#include "app/utils/logic_utils.h"

namespace {

// The enumeration value at a stored index; throws for an index outside it.
template <typename Enum>
Enum storedIndex(const QVariant& stored, int count, Enum fallback) {
  // An absent key comes back as an invalid QVariant; only that case takes the fallback.
  if (!stored.isValid()) return fallback;
  bool ok = false;
  // QSettings can hand a number back as text, as it does for INI files, so toInt has to parse it.
  // A value that does not parse throws just like an index out of range.
  const int index = stored.toInt(&ok);
  if (!ok || index < 0 || index >= count) throw std::out_of_range("A stored training setting is out of range");
  return static_cast<Enum>(index);
}

}  // namespace

// The :: is needed because this member hides the free toString functions for the enums.
QString QuickTrainingSettingsState::toString() const {
  using api::json_record::show;
  if (kind == Kind::loading)
    return QStringLiteral("QuickTrainingSettingsState.loading(feedback: %1, difficulty: %2, delay: %3)")
        .arg(::toString(feedback), ::toString(difficulty))
        .arg(delay);
  return QStringLiteral("QuickTrainingSettingsState.loaded(playlistName: %1, feedback: %2, delay: %3, difficulty: %4)")
      .arg(show(playlistName), ::toString(feedback))
      .arg(delay)
      .arg(::toString(difficulty));
}

// The holder starts with a default state, whose kind is already loaded, before any get has run.
QuickTrainingSettingsBloc::QuickTrainingSettingsBloc(std::shared_ptr<QSettings> preferences)
    : EventStateHolder(QuickTrainingSettingsState{}), preferences_(std::move(preferences)) {
  on<QuickTrainingSettingsEventGet>([this](const QuickTrainingSettingsEventGet& event, Emitter& publish) {
    const auto defaults = QuickTrainingSettingsState::loading();
    // Published before the first read, so a throw from storedIndex leaves loading as the latest
    // state. The same object supplies the fallbacks below.
    publish(defaults);
    const QString& email = event.email;
    const auto type = event.trainingType;
    const QVariant name = preferences_->value(playlistKey(email, type));
    QuickTrainingSettingsState loaded;
    // Keeps a missing name (none) apart from a stored empty one.
    loaded.playlistName = name.isValid() ? std::optional(name.toString()) : std::nullopt;
    loaded.feedback =
        storedIndex(preferences_->value(feedbackKey(email, type)), kTrainingFeedbackCount, defaults.feedback);
    loaded.difficulty =
        storedIndex(preferences_->value(difficultyKey(email, type)), kTrainingDifficultyCount, defaults.difficulty);
    const QVariant delay = preferences_->value(tracksPauseKey(email, type));
    loaded.delay = delay.isValid() ? delay.toInt() : defaults.delay;
    publish(loaded);
  });
  on<QuickTrainingSettingsEventSave>([this](const QuickTrainingSettingsEventSave& event, Emitter& publish) {
    const QString& email = event.email;
    const auto type = event.trainingType;
    // A field the event lacks leaves its stored value untouched, so a save can change one setting
    // alone.
    if (event.playlistName) preferences_->setValue(playlistKey(email, type), *event.playlistName);
    if (event.difficulty) preferences_->setValue(difficultyKey(email, type), static_cast<int>(*event.difficulty));
    if (event.feedback) preferences_->setValue(feedbackKey(email, type), static_cast<int>(*event.feedback));
    if (event.delay) preferences_->setValue(tracksPauseKey(email, type), *event.delay);
    QuickTrainingSettingsState loaded;
    // Not filled from the state as the others are: a save of only a delay of 5 publishes no
    // playlist name, though the stored one remains.
    loaded.playlistName = event.playlistName;
    loaded.feedback = event.feedback.value_or(state().feedback);
    loaded.delay = event.delay.value_or(state().delay);
    loaded.difficulty = event.difficulty.value_or(state().difficulty);
    app::debugTrace(QStringLiteral("Quick training settings saved: ") + loaded.toString());
    publish(loaded);
  });
}

// The common prefix of the four keys. The type's index is part of it, so renumbering a type would
// leave its saved choices under the old keys.
QString QuickTrainingSettingsBloc::storePath(const QString& email, QuickTrainingType type) {
  return app::StringEmailEx::keyFromEmail(email) + QStringLiteral("_quick_training_") +
         QString::number(quickTrainingTypeIndex(type));
}
QString QuickTrainingSettingsBloc::playlistKey(const QString& email, QuickTrainingType type) {
  return storePath(email, type) + QStringLiteral("_playlistName");
}
QString QuickTrainingSettingsBloc::feedbackKey(const QString& email, QuickTrainingType type) {
  return storePath(email, type) + QStringLiteral("_feedback");
}
QString QuickTrainingSettingsBloc::difficultyKey(const QString& email, QuickTrainingType type) {
  return storePath(email, type) + QStringLiteral("_difficulty");
}
QString QuickTrainingSettingsBloc::tracksPauseKey(const QString& email, QuickTrainingType type) {
  return storePath(email, type) + QStringLiteral("_delay");
}
