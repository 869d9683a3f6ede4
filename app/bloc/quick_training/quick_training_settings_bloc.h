#pragma once

// QuickTrainingSettingsBloc: the playlist, feedback, difficulty and pause a user chose
// for a quick-training type, kept in the preferences under
// <local part of the e-mail>_quick_training_<QuickTrainingType index> followed by
// "_playlistName" (text), "_feedback" (TrainingFeedback index), "_difficulty"
// (TrainingDifficulty index) and "_delay" (seconds between guide tracks).
//
// A get emits loading (relaxValue, hard, 10), then loaded with what is stored, absent
// keys taking those defaults; a stored index outside its enumeration fails the get
// after the loading state. A save stores only what the event carries and emits loaded
// with the event's playlist name (none when it has none) and, for the three others, the
// event's value or the current state's. UI thread only.

#include <QSettings>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

#include "app/bloc/quick_training/quick_training_records.h"
#include "app/core/event_state_holder.h"
#include "app/models/training/quick_training.h"

struct QuickTrainingSettingsEventGet {
  QString email;
  QuickTrainingType trainingType = QuickTrainingType::unknown;
};

struct QuickTrainingSettingsEventSave {
  QString email;
  QuickTrainingType trainingType = QuickTrainingType::unknown;
  std::optional<QString> playlistName = {};
  std::optional<TrainingFeedback> feedback = {};
  std::optional<TrainingDifficulty> difficulty = {};
  std::optional<int> delay = {};  // seconds
};

using QuickTrainingSettingsEvent = std::variant<QuickTrainingSettingsEventGet, QuickTrainingSettingsEventSave>;

struct QuickTrainingSettingsState {
  enum class Kind { loading, loaded };
  Kind kind = Kind::loaded;
  std::optional<QString> playlistName = {};  // loaded only
  TrainingFeedback feedback = TrainingFeedback::relaxValue;
  int delay = 10;
  TrainingDifficulty difficulty = TrainingDifficulty::hard;

  static QuickTrainingSettingsState loading() { return {Kind::loading}; }

  // "QuickTrainingSettingsState.loading(feedback: ..., difficulty: ..., delay: 10)",
  // "QuickTrainingSettingsState.loaded(playlistName: ..., feedback: ..., delay: ..., difficulty: ...)".
  QString toString() const;
  bool operator==(const QuickTrainingSettingsState&) const = default;
};

class QuickTrainingSettingsBloc : public EventStateHolder<QuickTrainingSettingsEvent, QuickTrainingSettingsState> {
 public:
  explicit QuickTrainingSettingsBloc(std::shared_ptr<QSettings> preferences);

  static QString storePath(const QString& email, QuickTrainingType type);
  static QString playlistKey(const QString& email, QuickTrainingType type);
  static QString feedbackKey(const QString& email, QuickTrainingType type);
  static QString difficultyKey(const QString& email, QuickTrainingType type);
  static QString tracksPauseKey(const QString& email, QuickTrainingType type);

 private:
  std::shared_ptr<QSettings> preferences_;
};
