#pragma once

// The signed-in user's tracking settings: the selected preset with the user's thresholds
// and pinned metric, the custom presets with their descriptions, the edited copies of the
// ready presets, the threshold and rest sounds, the fatigue comparators and the capacity
// of the averaging buffers. Loaded from and saved to the per-user preference keys (the
// local part of the e-mail address and a fixed suffix); it keeps the process-wide lists
// readyTrackings and customDefaultTrackings up to date.
//
// UI thread only. Operations complete through `done` (a failure gives its text: a stored
// value of another type, a preset that does not read, a failed write; the operation stops
// there and keeps what it has already written). Steps that an operation starts without
// waiting run as zero-delay continuations on appScheduler(); closing the holder drops
// those not yet run.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/async_done.h"
#include "app/core/state_holder.h"
#include "app/core/subscription.h"
#include "app/models/tracking/tracking_models.h"
#include "app/utils/typed_preferences.h"

struct TrackingSettingsState {
  // loading: a save is under way; data: settings loaded or changed; done: a save wrote
  // everything.
  enum class Variant { loading, data, done };

  Variant variant = Variant::data;
  PresetModel selectedPresetModel = readyPresets().front();
  std::vector<PresetModel> allPresets = {};
  double volumeUpperThreshold = 50;
  double delayUpperThreshold = 50;  // seconds
  double volumeLowerThreshold = 50;
  double delayLowerThreshold = 50;  // seconds
  QString upperThresholdSound = QStringLiteral("old birds");
  QString lowerThresholdSound = QStringLiteral("old birds");
  bool isFirstKey = true;
  bool isLastKey = false;
  bool firstTrackingIsProcent = true;
  bool secondTrackingIsProcent = true;
  bool thirdTrackingIsProcent = true;
  int selectedPresetIndex = 0;
  QStringList customDescs = {};
  int restDelayMin = 6;
  double volumeRest = 50;
  QString restSound = QStringLiteral("old birds");
  // Accumulated fatigue (0 to 10) from which fatigue counts as moderate.
  double acFatigueComparatorY = 3;
  // Accumulated fatigue from which fatigue counts as severe.
  double acFatigueComparatorZ = 6;
  TrackingsBufferCapacity bufferCapacity = TrackingsBufferCapacity::regular;

  bool isLoading() const { return variant == Variant::loading; }
  bool isDone() const { return variant == Variant::done; }
  // "TrackingSettingsState.data(selectedPresetModel: ..., bufferCapacity: ...)".
  QString toString() const;
  bool operator==(const TrackingSettingsState&) const = default;
};

// The values a save writes besides the preset.
struct TrackingSettingsValues {
  double volumeUpperThreshold = 50;
  double delayUpperThreshold = 50;
  double volumeLowerThreshold = 50;
  double delayLowerThreshold = 50;
  QString upperThresholdSound;
  QString lowerThresholdSound;
  bool firstTrackingIsProcent = false;
  bool secondTrackingIsProcent = false;
  bool thirdTrackingIsProcent = false;
  int restDelayMin = 6;
  double volumeRest = 50;
  QString restSound;
  double acFatigueComparatorY = 3;
  double acFatigueComparatorZ = 6;
  TrackingsBufferCapacity bufferCapacity = TrackingsBufferCapacity::regular;

  // The values of a state.
  static TrackingSettingsValues of(const TrackingSettingsState& state);
  // Writes these values into the state's fields.
  void applyTo(TrackingSettingsState& state) const;
};

class TrackingSettingsCubit : public StateHolder<TrackingSettingsState> {
 public:
  // Without preferences the settings live in memory for the run.
  explicit TrackingSettingsCubit(std::shared_ptr<TypedPreferences> preferences = nullptr);
  ~TrackingSettingsCubit() override;

  // Emits the initial values, then the user's presets, then the stored settings of the
  // e-mail's user key (the name is spelled so).
  virtual void getUserTrakingSettings(const QString& email, AsyncDone done = {});
  // Saves the preset as the selected one and every value: loading, then done.
  void setUserTrackingSetting(const PresetModel& preset, const QString& email, const TrackingSettingsValues& values,
                              AsyncDone done = {});
  // Selects the preset at `index` of readyTrackings (the user's copy of a ready preset
  // when there is one); writes nothing; an index outside the list changes nothing.
  void changePresetSettings(int index);
  // Adds a custom preset and selects it. A name that a preset of readyTrackings already
  // has is refused: nothing is written and `done` gets the failure.
  void addCustomPreset(const QString& description, const PresetModel& preset, const QString& email,
                       AsyncDone done = {});
  // Replaces the custom preset named `oldName` (and its description when one is given).
  // A new name that another preset of readyTrackings has is refused as above.
  void changeCustomPreset(const std::optional<QString>& description, const QString& oldName, const PresetModel& preset,
                          const QString& email, AsyncDone done = {});
  // Deletes a custom preset, then selects and saves the user's "Productivity".
  void removeCustomPreset(const QString& name, const QString& email, AsyncDone done = {});
  // Replaces the selected preset's tracking of the same metric and saves everything.
  void changeTrackingSettings(const TrackingModel& tracking, const QString& email, AsyncDone done = {});
  // Makes the tracking's metric the pinned one of the selected preset and saves.
  void changePinnedParameter(const QString& email, const TrackingModel& tracking, AsyncDone done = {});

  void getCustomPresets(const QString& email, AsyncDone done = {});
  void getCustomSettingsDefaultPreset(const QString& email, AsyncDone done = {});
  void saveCustomSettingsDefaultPreset(const PresetModel& preset, const QString& email, AsyncDone done = {});
  // Emits the current state, in its variant, with allPresets: readyTrackings with the
  // user's copies of the ready presets laid over entries 0 to 2.
  void getAllPresets();

 protected:
  void onClose() override;

 private:
  class Store;

  // Runs `step` as a zero-delay continuation on appScheduler().
  void startWithoutWaiting(std::function<void()> step);
  // Runs `body`; an exception it throws ends the operation with its text (logged).
  void run(const char* operation, const AsyncDone& done, const std::function<void()>& body);

  void loadCustomPresets(const Store& store);
  void loadCustomDefaultPresets(const Store& store);
  void save(const PresetModel& preset, const QString& email, const TrackingSettingsValues& values);
  void saveDefaultPreset(const PresetModel& preset, const QString& email);
  void replaceCustomPreset(const std::optional<QString>& description, const QString& oldName, const PresetModel& preset,
                           const QString& email);
  void replaceTracking(const TrackingModel& tracking, const QString& email);

  std::shared_ptr<TypedPreferences> preferences_;
  std::uint64_t nextStep_ = 0;
  std::map<std::uint64_t, Subscription> pendingSteps_;
};
