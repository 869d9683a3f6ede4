#pragma once

// The five experimental switches of the hidden settings screen, kept in the preferences
// under global keys (the same for every user of the machine). One holder serves the
// whole run: the root view makes it, the bottom navigation bar and the menu's version
// line load the switches, the experimental settings screen stores new ones. UI thread
// only.
//
// Where the switches act: "mockDataValue" makes the statistics loaders show demo data;
// enableBalance shows the Balance tab; disableCheckElectrodes keeps the lost-contact
// screen closed; enableFastFatigue and enableNewTrackings are stored and carried only.

#include <QSettings>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "app/core/event_state_holder.h"

// One of three variants with the same five flags:
//   data:    the current switches (the holder starts with all five false);
//   loading: new switches are being stored; carries the new values;
//   done:    the new switches have just been stored (the settings screen closes).
struct ExperimentalState {
  enum class Kind { loading, data, done };
  Kind kind = Kind::data;
  bool mockDataValue = false;
  bool enableBalance = false;
  bool disableCheckElectrodes = false;
  bool enableFastFatigue = false;
  bool enableNewTrackings = false;

  static ExperimentalState data(bool mockDataValue, bool enableBalance, bool disableCheckElectrodes,
                                bool enableFastFatigue, bool enableNewTrackings) {
    return {Kind::data, mockDataValue, enableBalance, disableCheckElectrodes, enableFastFatigue, enableNewTrackings};
  }
  static ExperimentalState loading(bool mockDataValue, bool enableBalance, bool disableCheckElectrodes,
                                   bool enableFastFatigue, bool enableNewTrackings) {
    return {Kind::loading, mockDataValue, enableBalance, disableCheckElectrodes, enableFastFatigue, enableNewTrackings};
  }
  static ExperimentalState done(bool mockDataValue, bool enableBalance, bool disableCheckElectrodes,
                                bool enableFastFatigue, bool enableNewTrackings) {
    return {Kind::done, mockDataValue, enableBalance, disableCheckElectrodes, enableFastFatigue, enableNewTrackings};
  }

  // The same variant with every given flag replaced.
  ExperimentalState copyWith(std::optional<bool> mockDataValue = {}, std::optional<bool> enableBalance = {},
                             std::optional<bool> disableCheckElectrodes = {},
                             std::optional<bool> enableFastFatigue = {},
                             std::optional<bool> enableNewTrackings = {}) const;
  // The same flags in another variant.
  ExperimentalState as(Kind variant) const {
    ExperimentalState copy = *this;
    copy.kind = variant;
    return copy;
  }

  bool operator==(const ExperimentalState&) const = default;
  std::size_t hash() const;
  // "ExperimentalState.data(mockDataValue: false, enableBalance: true, ...)"; loading and
  // done in the same pattern.
  QString toString() const;
};

// Load the switches from the preferences.
struct GetExperimentalSettingEvent {};
// Store these switches (the state's five flags, in its order).
struct SaveExperimentalSettingEvent {
  bool mockDataValue = false;
  bool enableBalance = false;
  bool disableCheckElectrodes = false;
  bool enableFastFatigue = false;
  bool enableNewTrackings = false;
};
using ExperimentalEvent = std::variant<GetExperimentalSettingEvent, SaveExperimentalSettingEvent>;

// The preference keys, in the order of the state's fields.
inline constexpr const char* kExperimentalKeys[] = {"mockDataValue", "enableBalance", "disableCheckElectrodes",
                                                    "enableFastFatigue", "enableNewTrackings"};

class ExperimentalBloc : public EventStateHolder<ExperimentalEvent, ExperimentalState> {
 public:
  // Where the preferences come from; each event asks once.
  using Preferences = std::function<std::shared_ptr<QSettings>()>;

  // A load keeps the current value of every key never written. A store publishes
  // loading, done and data with the new switches; when the preferences cannot be
  // written it logs the failure, leaves the stored switches as they were and publishes
  // data with the switches held before the store. Unreadable preferences (a failing
  // source) end the event and leave the state as it was.
  explicit ExperimentalBloc(Preferences preferences);

  // Adds a GetExperimentalSettingEvent.
  virtual void getExperimentalSetting() { add(GetExperimentalSettingEvent{}); }

 protected:
  // For test doubles that publish states themselves.
  ExperimentalBloc() : EventStateHolder(ExperimentalState{}) {}

 private:
  void onGet(Emitter& publish);
  void onSave(const SaveExperimentalSettingEvent& event, Emitter& publish);

  Preferences preferences_;
};

// The product's holder, over the preferences of the service container.
std::shared_ptr<ExperimentalBloc> makeExperimentalBloc();
