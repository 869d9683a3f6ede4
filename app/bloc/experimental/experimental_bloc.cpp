/*
 * Holds five experimental switches as state and keeps them in QSettings. Loading overlays the
 * stored values on the current state; saving publishes a loading state, writes the keys, and then
 * either publishes done and data or puts the keys and the state back. The helpers turn the state
 * into an array and back, so that both paths can walk the switches and kExperimentalKeys by the
 * same index.
 */
#include "app/bloc/experimental/experimental_bloc.h"

#include <array>
#include <stdexcept>

#include "app/di/get_it.h"
#include "my_logger/my_logger.h"

namespace {

using Flags = std::array<bool, 5>;

// The order here is a contract: withFlags reads it back by position, and index i is stored under
// kExperimentalKeys[i]. A switch moved in one place only would be saved under another's key.
Flags flagsOf(const ExperimentalState& s) {
  return {s.mockDataValue, s.enableBalance, s.disableCheckElectrodes, s.enableFastFatigue, s.enableNewTrackings};
}

ExperimentalState withFlags(ExperimentalState::Kind kind, const Flags& f) {
  return {kind, f[0], f[1], f[2], f[3], f[4]};
}

QString flagText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

QString kindName(ExperimentalState::Kind kind) {
  switch (kind) {
    case ExperimentalState::Kind::loading: return QStringLiteral("loading");
    case ExperimentalState::Kind::data: return QStringLiteral("data");
    case ExperimentalState::Kind::done: return QStringLiteral("done");
  }
  // Reached only by a value outside the enumeration; the switch names every kind it knows without
  // a default.
  return {};
}

void logFailure(const QString& method, const QString& message) {
  my_logger::MyLogger::log(QStringLiteral("ExperimentalBloc"), my_logger::DataLogType::ERRORS, method, message,
                           my_logger::LogLevel::ERROR);
}

}  // namespace

// An argument left empty keeps the current switch, while a given false does replace a true. The
// kind is carried over.
ExperimentalState ExperimentalState::copyWith(std::optional<bool> mockDataValue_, std::optional<bool> enableBalance_,
                                              std::optional<bool> disableCheckElectrodes_,
                                              std::optional<bool> enableFastFatigue_,
                                              std::optional<bool> enableNewTrackings_) const {
  return {kind,
          mockDataValue_.value_or(mockDataValue),
          enableBalance_.value_or(enableBalance),
          disableCheckElectrodes_.value_or(disableCheckElectrodes),
          enableFastFatigue_.value_or(enableFastFatigue),
          enableNewTrackings_.value_or(enableNewTrackings)};
}

// Each step shifts the earlier part by a factor of 31, so equal flags in different places weigh
// differently: the first flag alone adds 31^4 = 923521, the last adds 1. Overflow wraps, as the
// type is unsigned.
std::size_t ExperimentalState::hash() const {
  std::size_t h = static_cast<std::size_t>(kind);
  for (bool flag : flagsOf(*this)) h = h * 31 + static_cast<std::size_t>(flag);
  return h;
}

QString ExperimentalState::toString() const {
  // All six texts go into one arg call, which fills the places in a single pass.
  return QStringLiteral(
             "ExperimentalState.%1(mockDataValue: %2, enableBalance: %3, "
             "disableCheckElectrodes: %4, enableFastFatigue: %5, enableNewTrackings: %6)")
      .arg(kindName(kind), flagText(mockDataValue), flagText(enableBalance), flagText(disableCheckElectrodes),
           flagText(enableFastFatigue), flagText(enableNewTrackings));
}

// An empty preferences function is accepted here; it shows only when an event is handled, as a
// std::logic_error.
ExperimentalBloc::ExperimentalBloc(Preferences preferences)
    : EventStateHolder(ExperimentalState{}), preferences_(std::move(preferences)) {
  on<GetExperimentalSettingEvent>([this](const GetExperimentalSettingEvent&, Emitter& publish) { onGet(publish); });
  on<SaveExperimentalSettingEvent>(
      [this](const SaveExperimentalSettingEvent& event, Emitter& publish) { onSave(event, publish); });
}

void ExperimentalBloc::onGet(Emitter& publish) {
  if (!preferences_) throw std::logic_error("no preferences");
  const std::shared_ptr<QSettings> preferences = preferences_();
  // Starts from the current state, so a key that was never stored keeps the switch as it is
  // instead of turning it off.
  Flags flags = flagsOf(state());
  for (std::size_t i = 0; i < flags.size(); ++i) {
    const QString key = QString::fromLatin1(kExperimentalKeys[i]);
    if (preferences->contains(key)) flags[i] = preferences->value(key).toBool();
  }
  // The kind stays what it was; loading the switches doesn't move the state to data.
  publish(withFlags(state().kind, flags));
}

void ExperimentalBloc::onSave(const SaveExperimentalSettingEvent& event, Emitter& publish) {
  // Taken before the loading state replaces the switches, for the way back after a failed write.
  const Flags before = flagsOf(state());
  // Taken before publishing, because a listener may destroy this object during the call; the token
  // is a local and can still be asked when the members can't.
  const AliveToken alive = aliveToken();
  publish(ExperimentalState::loading(event.mockDataValue, event.enableBalance, event.disableCheckElectrodes,
                                     event.enableFastFatigue, event.enableNewTrackings));
  if (!alive.alive() || isClosed()) return;  // a listener ended the holder
  if (!preferences_) throw std::logic_error("no preferences");
  const std::shared_ptr<QSettings> preferences = preferences_();
  const Flags next = flagsOf(state());

  // What the keys held, so that a failed write leaves them so.
  std::array<QVariant, 5> held;
  for (std::size_t i = 0; i < next.size(); ++i) {
    const QString key = QString::fromLatin1(kExperimentalKeys[i]);
    // A missing key gives an invalid QVariant, which the way back below uses to tell "absent" from
    // a stored false.
    held[i] = preferences->value(key);
    preferences->setValue(key, next[i]);
  }
  // setValue may only change the values in memory; sync writes them out, so the status is read
  // after it.
  preferences->sync();
  if (preferences->status() != QSettings::NoError) {
    // A key that was absent is removed, not set to false: otherwise the next load would find it
    // and override the state's own value.
    for (std::size_t i = 0; i < held.size(); ++i) {
      const QString key = QString::fromLatin1(kExperimentalKeys[i]);
      if (held[i].isValid())
        preferences->setValue(key, held[i]);
      else
        preferences->remove(key);
    }
    logFailure(QStringLiteral("saveExperimentalSetting"),
               QStringLiteral("The experimental switches could not be stored in %1").arg(preferences->fileName()));
    // Ends the loading state with the switches as they were before the save, matching the restored
    // keys.
    publish(withFlags(ExperimentalState::Kind::data, before));
    return;
  }
  // Done is a passing state that tells listeners of the successful save; data follows at once with
  // the same switches and is where the state rests.
  publish(withFlags(ExperimentalState::Kind::done, next));
  publish(withFlags(ExperimentalState::Kind::data, next));
}

std::shared_ptr<ExperimentalBloc> makeExperimentalBloc() {
  // The settings are looked up anew for each event that is handled, not when the holder is made.
  return std::make_shared<ExperimentalBloc>([] { return getIt.get<QSettings>(); });
}
