/*
 * Keeps a user's tracking presets and the settings around them in step between the preferences,
 * two in-memory lists and the published state. readyTrackings() holds the built-in presets
 * followed by the custom ones, customDefaultTrackings() the edited copies of built-in ones, and
 * getAllPresets() lays the second over the first for the state. Operations that touch the
 * preferences go through run(), which turns an exception into a failed completion; Store throws on
 * a bad read or write. Follow-up saves are queued with startWithoutWaiting(). The lists are not
 * keyed by user, so getUserTrakingSettings() must come first for a user.
 */
#include "app/bloc/tracking/tracking_settings_cubit.h"

#include <QDebug>

#include <array>
#include <stdexcept>

#include "app/utils/logic_utils.h"
#include "app/utils/scheduler.h"

namespace {

// Ends an operation: a stored value that does not read, a refused argument or a failed write.
class StepFailure : public std::runtime_error {
 public:
  // toStdString() gives UTF-8 and run() reads what() back as UTF-8, so preset names in any script
  // survive the trip.
  explicit StepFailure(const QString& why) : std::runtime_error(why.toStdString()) {}
};

// The key suffixes; the user key goes before each.
const QString kSelectedPreset = QStringLiteral("_selectedPreset");
const QString kTrackingUpperVolume = QStringLiteral("_trackingUpperVolume");
const QString kTrackingLowerVolume = QStringLiteral("_trackingLowerVolume");
const QString kTrackingUpperDelay = QStringLiteral("_trackingUpperDelay");
const QString kTrackingLowerDelay = QStringLiteral("_trackingLowerDelay");
// The double d belongs to the stored key, here and in the two other sound keys: without it, sounds
// saved earlier would no longer be found.
const QString kTrackingUpperSound = QStringLiteral("_trackingUpperSoundd");
const QString kTrackingLowerSound = QStringLiteral("_trackingLowerSoundd");
const QString kFirstTrackingIsProcent = QStringLiteral("_firstTrackingIsProcent");
const QString kSecondTrackingIsProcent = QStringLiteral("_secondTrackingIsProcent");
const QString kThirdTrackingIsProcent = QStringLiteral("_thirdTrackingIsProcent");
const QString kSelectedPresetIndex = QStringLiteral("_selectedPresetIndex");
// The descriptions of the custom presets, a list parallel to the one under kCustomPresets: entry i
// describes preset i, so an insertion or removal must touch both.
const QString kCustomDesc = QStringLiteral("_customDesc");
const QString kTrackingRestDelay = QStringLiteral("_trackingRestDelay");
const QString kTrackingRestVolume = QStringLiteral("_trackingRestVolume");
const QString kTrackingRestSound = QStringLiteral("_trackingRestSoundd");
const QString kAcFatigueComparatorY = QStringLiteral("_acFatigueComparatorY");
const QString kAcFatigueComparatorZ = QStringLiteral("_acFatigueComparatorZ");
const QString kBufferCapacity = QStringLiteral("_bufferCapacity");
const QString kCustomPresets = QStringLiteral("_custompresets");
const QString kCustomDefaultPresets = QStringLiteral("_customDefaultPresets");

// Compares with readyPresets(), not with readyTrackings(): the latter holds custom presets too,
// and save() needs to tell the two kinds apart.
bool isReadyPresetName(const QString& name) {
  for (const auto& preset : readyPresets())
    if (preset.name == name) return true;
  return false;
}

// The percent flags of a preset's first, second and third trackings (false where missing).
std::array<bool, 3> procentFlags(const std::vector<TrackingModel>& trackings) {
  std::array<bool, 3> flags{};
  for (std::size_t i = 0; i < 3 && i < trackings.size(); ++i) flags[i] = trackings[i].isProcent();
  return flags;
}

// Sets the three percent flags of a state or of the values of a save.
template <typename Settings>
void setProcentFlags(Settings& settings, const std::array<bool, 3>& flags) {
  settings.firstTrackingIsProcent = flags[0];
  settings.secondTrackingIsProcent = flags[1];
  settings.thirdTrackingIsProcent = flags[2];
}

// Returns the first match as a pointer into the given vector; a push_back to that vector or its
// replacement can make the pointer invalid.
PresetModel* findByName(std::vector<PresetModel>& presets, const QString& name) {
  for (auto& preset : presets)
    if (preset.name == name) return &preset;
  return nullptr;
}

}  // namespace

// The preferences under one user key; reads and writes throw StepFailure.
class TrackingSettingsCubit::Store {
 public:
  // Throws when there are no preferences, so a Store must be made inside the body given to run(),
  // which turns that into a failed completion.
  Store(TypedPreferences* preferences, const QString& email)
      : preferences_(preferences), userKey_(app::StringEmailEx::keyFromEmail(email)) {
    if (!preferences_) throw StepFailure(QStringLiteral("No preferences"));
  }

  std::optional<QString> text(const QString& suffix) const { return take(preferences_->getString(key(suffix))); }
  std::optional<double> real(const QString& suffix) const { return take(preferences_->getDouble(key(suffix))); }
  std::optional<std::int64_t> integer(const QString& suffix) const { return take(preferences_->getInt(key(suffix))); }
  std::optional<bool> flag(const QString& suffix) const { return take(preferences_->getBool(key(suffix))); }
  QStringList texts(const QString& suffix) const {
    return take(preferences_->getStringList(key(suffix))).value_or(QStringList());
  }
  // One text that does not read fails the whole list, so no caller can write back a list that
  // silently lost an entry.
  std::vector<PresetModel> presets(const QString& suffix) const {
    std::vector<PresetModel> out;
    for (const auto& text : texts(suffix)) out.push_back(preset(text));
    return out;
  }
  static PresetModel preset(const QString& text) {
    try {
      return PresetModel::fromJsonText(text);
    } catch (const std::exception& e) {
      throw StepFailure(QStringLiteral("Stored preset does not read: ") + QString::fromUtf8(e.what()));
    }
  }

  void put(const QString& suffix, const QString& value) { check(preferences_->setString(key(suffix), value)); }
  void put(const QString& suffix, double value) { check(preferences_->setDouble(key(suffix), value)); }
  void put(const QString& suffix, std::int64_t value) { check(preferences_->setInt(key(suffix), value)); }
  // Without this overload an int, such as a preset index, would be ambiguous between double,
  // std::int64_t and bool.
  void put(const QString& suffix, int value) { put(suffix, static_cast<std::int64_t>(value)); }
  void put(const QString& suffix, bool value) { check(preferences_->setBool(key(suffix), value)); }
  void put(const QString& suffix, const QStringList& value) { check(preferences_->setStringList(key(suffix), value)); }
  void put(const QString& suffix, const std::vector<PresetModel>& presets) {
    QStringList texts;
    for (const auto& preset : presets) texts << preset.toJsonText();
    put(suffix, texts);
  }
  void putFlags(const std::array<bool, 3>& flags) {
    put(kFirstTrackingIsProcent, flags[0]);
    put(kSecondTrackingIsProcent, flags[1]);
    put(kThirdTrackingIsProcent, flags[2]);
  }

 private:
  QString key(const QString& suffix) const { return userKey_ + suffix; }
  template <typename T>
  static std::optional<T> take(TypedPreferences::Read<T> read) {
    // A failed read throws, while an empty optional goes back to the caller, who picks the
    // default.
    if (!read) throw StepFailure(read.error());
    return *read;
  }
  static void check(const TypedPreferences::Written& written) {
    if (!written) throw StepFailure(written.error());
  }

  TypedPreferences* preferences_;
  QString userKey_;
};

QString TrackingSettingsState::toString() const {
  using namespace api::json_record;
  // Indexed by the enum's number, so the order of the names must follow the declaration of
  // Variant; the same goes for the capacity names at the end.
  static const char* const variants[] = {"loading", "data", "done"};
  return describe(QStringLiteral("TrackingSettingsState.") + QLatin1String(variants[static_cast<int>(variant)]),
                  {{"selectedPresetModel", selectedPresetModel.toString()},
                   {"allPresets", show(allPresets)},
                   {"volumeUpperThreshold", show(volumeUpperThreshold)},
                   {"delayUpperThreshold", show(delayUpperThreshold)},
                   {"volumeLowerThreshold", show(volumeLowerThreshold)},
                   {"delayLowerThreshold", show(delayLowerThreshold)},
                   {"upperThresholdSound", show(upperThresholdSound)},
                   {"lowerThresholdSound", show(lowerThresholdSound)},
                   {"isFirstKey", show(isFirstKey)},
                   {"isLastKey", show(isLastKey)},
                   {"firstTrackingIsProcent", show(firstTrackingIsProcent)},
                   {"secondTrackingIsProcent", show(secondTrackingIsProcent)},
                   {"thirdTrackingIsProcent", show(thirdTrackingIsProcent)},
                   {"selectedPresetIndex", show(static_cast<std::int64_t>(selectedPresetIndex))},
                   {"customDescs", QLatin1Char('[') + customDescs.join(QStringLiteral(", ")) + QLatin1Char(']')},
                   {"restDelayMin", show(static_cast<std::int64_t>(restDelayMin))},
                   {"volumeRest", show(volumeRest)},
                   {"restSound", show(restSound)},
                   {"acFatigueComparatorY", show(acFatigueComparatorY)},
                   {"acFatigueComparatorZ", show(acFatigueComparatorZ)},
                   {"bufferCapacity",
                    QStringLiteral("TrackingsBufferCapacity.") +
                        QLatin1String(std::array{"small", "regular", "large"}[static_cast<int>(bufferCapacity)])}});
}

// The values are matched by position, so the list must follow the order in which
// TrackingSettingsValues expects them; volume and delay alternate, upper before lower.
TrackingSettingsValues TrackingSettingsValues::of(const TrackingSettingsState& s) {
  return {s.volumeUpperThreshold,
          s.delayUpperThreshold,
          s.volumeLowerThreshold,
          s.delayLowerThreshold,
          s.upperThresholdSound,
          s.lowerThresholdSound,
          s.firstTrackingIsProcent,
          s.secondTrackingIsProcent,
          s.thirdTrackingIsProcent,
          s.restDelayMin,
          s.volumeRest,
          s.restSound,
          s.acFatigueComparatorY,
          s.acFatigueComparatorZ,
          s.bufferCapacity};
}

// The counterpart of of(). Leaves the variant, the selected preset, the preset list, the index,
// the descriptions and the first and last marks alone; the caller sets those that change.
void TrackingSettingsValues::applyTo(TrackingSettingsState& s) const {
  s.volumeUpperThreshold = volumeUpperThreshold;
  s.delayUpperThreshold = delayUpperThreshold;
  s.volumeLowerThreshold = volumeLowerThreshold;
  s.delayLowerThreshold = delayLowerThreshold;
  s.upperThresholdSound = upperThresholdSound;
  s.lowerThresholdSound = lowerThresholdSound;
  s.firstTrackingIsProcent = firstTrackingIsProcent;
  s.secondTrackingIsProcent = secondTrackingIsProcent;
  s.thirdTrackingIsProcent = thirdTrackingIsProcent;
  s.restDelayMin = restDelayMin;
  s.volumeRest = volumeRest;
  s.restSound = restSound;
  s.acFatigueComparatorY = acFatigueComparatorY;
  s.acFatigueComparatorZ = acFatigueComparatorZ;
  s.bufferCapacity = bufferCapacity;
}

TrackingSettingsCubit::TrackingSettingsCubit(std::shared_ptr<TypedPreferences> preferences)
    : StateHolder(TrackingSettingsState{}), preferences_(std::move(preferences)) {}

TrackingSettingsCubit::~TrackingSettingsCubit() = default;

void TrackingSettingsCubit::onClose() { pendingSteps_.clear(); }

// Hands a step to the scheduler with no delay and returns; the step's outcome reaches neither the
// caller nor its done. Steps must capture by value, since the arguments of the operation that
// queued them may be gone by then. After closing, nothing is queued.
void TrackingSettingsCubit::startWithoutWaiting(std::function<void()> step) {
  if (isClosed()) return;
  const auto id = nextStep_++;
  pendingSteps_[id] = appScheduler().callAfter(std::chrono::milliseconds(0), [this, id, step = std::move(step)] {
    // The handle leaves the map before the step runs yet lives until the step has returned, so a
    // step may queue further steps or close the cubit, which clears the map, without destroying
    // the handle of the running call.
    auto self = std::move(pendingSteps_[id]);
    pendingSteps_.erase(id);
    step();
  });
}

// Runs the body before it returns, which is why the bodies may capture by reference. What a body
// emitted, changed in the lists or wrote before it threw stays as it is; there is no rollback.
void TrackingSettingsCubit::run(const char* operation, const AsyncDone& done, const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    const QString why = QString::fromUtf8(e.what());
    qWarning().noquote() << "TrackingSettingsCubit" << operation << "stopped:" << why;
    return complete(done, std::unexpected(why));
  }
  // Outside the try block, so an exception from the caller's own callback is not logged as a
  // failure of the operation.
  complete(done);
}

// Works in a fixed order: clear the lists, publish the start values, read everything, then publish
// one data state. If a read throws, the state keeps the start values, apart from a preset list
// that may be filled already, and no data state follows.
void TrackingSettingsCubit::getUserTrakingSettings(const QString& email, AsyncDone done) {
  run("getUserTrakingSettings", done, [&] {
    // Drops the custom presets of the user before and keeps the first three entries. The minimum
    // stops resize() from padding a shorter list with default presets: 5 entries become 3, 2 stay
    // 2.
    readyTrackings().resize(std::min<std::size_t>(readyTrackings().size(), 3));
    customDefaultTrackings().clear();
    // Missing values fall back to what state() holds further down, so the start values must
    // replace the former user's first.
    emitState(TrackingSettingsState{});
    const Store store(preferences_.get(), email);
    // The custom presets must be in the list before isLastKey is worked out, since they come after
    // the built-in ones.
    loadCustomPresets(store);
    loadCustomDefaultPresets(store);

    const auto selected = store.text(kSelectedPreset);
    const auto upperVolume = store.real(kTrackingUpperVolume);
    const auto lowerVolume = store.real(kTrackingLowerVolume);
    const auto upperDelay = store.real(kTrackingUpperDelay);
    const auto lowerDelay = store.real(kTrackingLowerDelay);
    const auto upperSound = store.text(kTrackingUpperSound);
    const auto lowerSound = store.text(kTrackingLowerSound);
    const auto first = store.flag(kFirstTrackingIsProcent);
    const auto second = store.flag(kSecondTrackingIsProcent);
    const auto third = store.flag(kThirdTrackingIsProcent);
    const auto index = store.integer(kSelectedPresetIndex);
    const auto descs = store.texts(kCustomDesc);
    const auto restDelay = store.integer(kTrackingRestDelay);
    const auto restVolume = store.real(kTrackingRestVolume);
    const auto restSound = store.text(kTrackingRestSound);
    const auto comparatorY = store.real(kAcFatigueComparatorY);
    const auto comparatorZ = store.real(kAcFatigueComparatorZ);
    const PresetModel preset = selected ? Store::preset(*selected) : state().selectedPresetModel;
    std::optional<TrackingsBufferCapacity> capacity;
    if (const auto stored = store.integer(kBufferCapacity)) {
      // A missing capacity keeps the start value, but a stored 3 stops the load instead of being
      // replaced by a default.
      capacity = TrackingsBufferCapacityExtension::fromIndex(*stored);
      if (!capacity) throw StepFailure(QStringLiteral("Stored buffer capacity %1 is not 0, 1 or 2").arg(*stored));
    }
    // Compared by name, against a list that must not be empty. With three built-in presets and two
    // custom ones, the last key is the second custom one.
    const bool isFirstKey = preset.name == readyTrackings().front().name;
    const bool isLastKey = preset.name == readyTrackings().back().name;
    getAllPresets();

    // Taken after getAllPresets(), so that the copy carries the merged preset list.
    TrackingSettingsState next = state();
    next.variant = TrackingSettingsState::Variant::data;
    next.selectedPresetModel = preset;
    next.volumeUpperThreshold = upperVolume.value_or(next.volumeUpperThreshold);
    next.volumeLowerThreshold = lowerVolume.value_or(next.volumeLowerThreshold);
    next.delayUpperThreshold = upperDelay.value_or(next.delayUpperThreshold);
    next.delayLowerThreshold = lowerDelay.value_or(next.delayLowerThreshold);
    next.upperThresholdSound = upperSound.value_or(next.upperThresholdSound);
    next.lowerThresholdSound = lowerSound.value_or(next.lowerThresholdSound);
    // The flags are read as stored, not derived from the preset's trackings, so a save has to
    // write them along with the preset.
    next.firstTrackingIsProcent = first.value_or(false);
    next.secondTrackingIsProcent = second.value_or(false);
    next.thirdTrackingIsProcent = third.value_or(false);
    next.selectedPresetIndex = static_cast<int>(index.value_or(0));
    next.customDescs = descs;
    next.restDelayMin = restDelay ? static_cast<int>(*restDelay) : next.restDelayMin;
    next.volumeRest = restVolume.value_or(next.volumeRest);
    next.restSound = restSound.value_or(next.restSound);
    next.acFatigueComparatorY = comparatorY.value_or(next.acFatigueComparatorY);
    next.acFatigueComparatorZ = comparatorZ.value_or(next.acFatigueComparatorZ);
    next.bufferCapacity = capacity.value_or(next.bufferCapacity);
    next.isFirstKey = isFirstKey;
    next.isLastKey = isLastKey;
    emitState(std::move(next));
  });
}

// A name already in the list is skipped, so a repeated load adds nothing twice, and the entry in
// memory wins over the stored one. Publishes no state; the new entries show after the next
// getAllPresets().
void TrackingSettingsCubit::loadCustomPresets(const Store& store) {
  for (auto& preset : store.presets(kCustomPresets))
    if (!findByName(readyTrackings(), preset.name)) readyTrackings().push_back(std::move(preset));
}

// Replaces the edited copies, unlike loadCustomPresets(), which only adds, and publishes the
// merged list at once.
void TrackingSettingsCubit::loadCustomDefaultPresets(const Store& store) {
  customDefaultTrackings() = store.presets(kCustomDefaultPresets);
  getAllPresets();
}

void TrackingSettingsCubit::getCustomPresets(const QString& email, AsyncDone done) {
  run("getCustomPresets", done, [&] { loadCustomPresets(Store(preferences_.get(), email)); });
}

void TrackingSettingsCubit::getCustomSettingsDefaultPreset(const QString& email, AsyncDone done) {
  run("getCustomSettingsDefaultPreset", done, [&] { loadCustomDefaultPresets(Store(preferences_.get(), email)); });
}

// Works on a copy: readyTrackings() stays without the user's edits of built-in presets, which
// appear only in the published list. The variant of the state stays as it was.
void TrackingSettingsCubit::getAllPresets() {
  std::vector<PresetModel> all = readyTrackings();
  for (const auto& edited : customDefaultTrackings()) {
    for (std::size_t i = 0; i < readyPresets().size() && i < all.size(); ++i) {
      // The index found in readyPresets() is used on the copy of readyTrackings(), so both must
      // begin with the same presets in the same order.
      if (edited.name == readyPresets()[i].name) {
        all[i].trackings = edited.trackings;
        all[i].selectedColor = edited.selectedColor;
      }
    }
  }
  TrackingSettingsState next = state();
  next.allPresets = std::move(all);
  emitState(std::move(next));
}

void TrackingSettingsCubit::setUserTrackingSetting(const PresetModel& preset, const QString& email,
                                                   const TrackingSettingsValues& values, AsyncDone done) {
  run("setUserTrackingSetting", done, [&] { save(preset, email, values); });
}

// Publishes loading, writes the values and publishes done. The preset's own entry, in the edited
// defaults or the custom list, is brought up to date by a separate queued step whose failure is
// only logged.
void TrackingSettingsCubit::save(const PresetModel& preset, const QString& email, const TrackingSettingsValues& v) {
  const bool isFirstKey = preset.name == readyTrackings().front().name;
  const bool isLastKey = preset.name == readyTrackings().back().name;
  if (isReadyPresetName(preset.name)) {
    startWithoutWaiting([this, preset, email] { saveCustomSettingsDefaultPreset(preset, email); });
  } else {
    // No description is given, so the stored one stays; old and new name are the same, so this
    // replaces the content in place.
    startWithoutWaiting([this, preset, email] { changeCustomPreset(std::nullopt, preset.name, preset, email); });
  }
  TrackingSettingsState loading = state();
  loading.variant = TrackingSettingsState::Variant::loading;
  loading.selectedPresetModel = preset;
  loading.isFirstKey = isFirstKey;
  loading.isLastKey = isLastKey;
  const std::array<bool, 3> flags{v.firstTrackingIsProcent, v.secondTrackingIsProcent, v.thirdTrackingIsProcent};
  setProcentFlags(loading, flags);
  loading.acFatigueComparatorY = v.acFatigueComparatorY;
  loading.acFatigueComparatorZ = v.acFatigueComparatorZ;
  loading.bufferCapacity = v.bufferCapacity;
  emitState(std::move(loading));

  // The writes go one after another and the first failure ends the save, leaving those before it
  // stored and the done state unpublished.
  Store store(preferences_.get(), email);
  store.put(kSelectedPreset, preset.toJsonText());
  store.put(kTrackingUpperVolume, v.volumeUpperThreshold);
  store.put(kTrackingLowerVolume, v.volumeLowerThreshold);
  store.put(kTrackingUpperDelay, v.delayUpperThreshold);
  store.put(kTrackingLowerDelay, v.delayLowerThreshold);
  store.put(kTrackingUpperSound, v.upperThresholdSound);
  store.put(kTrackingLowerSound, v.lowerThresholdSound);
  store.putFlags(flags);
  // The index is not among the passed values: a caller who wants another one has to publish it in
  // the state first, as removeCustomPreset() does with 0.
  store.put(kSelectedPresetIndex, state().selectedPresetIndex);
  store.put(kTrackingRestDelay, v.restDelayMin);
  store.put(kTrackingRestVolume, v.volumeRest);
  store.put(kTrackingRestSound, v.restSound);
  store.put(kAcFatigueComparatorY, v.acFatigueComparatorY);
  store.put(kAcFatigueComparatorZ, v.acFatigueComparatorZ);
  store.put(kBufferCapacity, static_cast<std::int64_t>(v.bufferCapacity));
  getAllPresets();

  TrackingSettingsState doneState = state();
  doneState.variant = TrackingSettingsState::Variant::done;
  doneState.selectedPresetModel = preset;
  v.applyTo(doneState);
  doneState.isFirstKey = isFirstKey;
  doneState.isLastKey = isLastKey;
  emitState(std::move(doneState));
}

void TrackingSettingsCubit::saveCustomSettingsDefaultPreset(const PresetModel& preset, const QString& email,
                                                            AsyncDone done) {
  run("saveCustomSettingsDefaultPreset", done, [&] { saveDefaultPreset(preset, email); });
}

// Keeps the stored list and the one in memory alike: an existing entry gets new trackings and
// colour in both, a new one is appended to both.
void TrackingSettingsCubit::saveDefaultPreset(const PresetModel& preset, const QString& email) {
  Store store(preferences_.get(), email);
  auto stored = store.presets(kCustomDefaultPresets);
  if (PresetModel* storedEntry = findByName(stored, preset.name)) {
    PresetModel* kept = findByName(customDefaultTrackings(), preset.name);
    // Thrown before either copy is touched; it can happen when the edited copies were not loaded
    // for this user beforehand.
    if (!kept) throw StepFailure(QStringLiteral("No edited copy of \"%1\" in memory").arg(preset.name));
    kept->trackings = storedEntry->trackings = preset.trackings;
    kept->selectedColor = storedEntry->selectedColor = preset.selectedColor;
  } else {
    stored.push_back(preset);
    customDefaultTrackings().push_back(preset);
  }
  // The merged list is published before the write, so an edit is visible even when storing it then
  // fails.
  getAllPresets();
  store.put(kCustomDefaultPresets, stored);
}

void TrackingSettingsCubit::changeCustomPreset(const std::optional<QString>& description, const QString& oldName,
                                               const PresetModel& preset, const QString& email, AsyncDone done) {
  run("changeCustomPreset", done, [&] { replaceCustomPreset(description, oldName, preset, email); });
}

void TrackingSettingsCubit::replaceCustomPreset(const std::optional<QString>& description, const QString& oldName,
                                                const PresetModel& preset, const QString& email) {
  // A second preset of one name would vanish at the next load and shift the descriptions.
  if (preset.name != oldName && findByName(readyTrackings(), preset.name))
    throw StepFailure(QStringLiteral("A preset named \"%1\" exists already").arg(preset.name));
  Store store(preferences_.get(), email);
  auto stored = store.presets(kCustomPresets);
  auto descs = store.texts(kCustomDesc);
  std::size_t i = 0;
  while (i < stored.size() && stored[i].name != oldName) ++i;
  if (i == stored.size()) throw StepFailure(QStringLiteral("No custom preset named \"%1\"").arg(oldName));
  stored[i] = preset;
  // A shorter list is filled up with empty texts first: for preset 2 and one description, two are
  // added and the second of them is overwritten.
  if (description) {
    while (descs.size() <= static_cast<qsizetype>(i)) descs << QString();
    descs[static_cast<qsizetype>(i)] = *description;
  }
  store.put(kCustomPresets, stored);
  store.put(kCustomDesc, descs);
  store.putFlags(procentFlags(preset.trackings));
  store.put(kSelectedPresetIndex, state().selectedPresetIndex);
  // The selected preset renamed or edited: a reload must find it under its new content.
  if (state().selectedPresetModel.name == oldName) store.put(kSelectedPreset, preset.toJsonText());

  PresetModel* first = findByName(readyTrackings(), oldName);
  if (!first) throw StepFailure(QStringLiteral("No preset named \"%1\" in the list").arg(oldName));
  first->trackings = preset.trackings;
  first->selectedColor = preset.selectedColor;
  // Renames in place, so the order, and with it the selected index, holds. The pointer first
  // belongs to the old list and must not be used after the assignment.
  std::vector<PresetModel> rebuilt;
  for (auto entry : readyTrackings()) {
    if (entry.name == oldName) entry.name = preset.name;
    rebuilt.push_back(std::move(entry));
  }
  readyTrackings() = std::move(rebuilt);
  getAllPresets();

  TrackingSettingsState next = state();
  next.variant = TrackingSettingsState::Variant::data;
  next.selectedPresetModel = *findByName(readyTrackings(), preset.name);
  setProcentFlags(next, procentFlags(preset.trackings));
  next.customDescs = descs;
  emitState(std::move(next));
}

// Selects a preset in the state only and stores nothing; the next save writes the index. It counts
// in readyTrackings(), whose order allPresets shares. An index out of range is ignored.
void TrackingSettingsCubit::changePresetSettings(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= readyTrackings().size()) return;
  const QString name = readyTrackings()[static_cast<std::size_t>(index)].name;
  PresetModel selected = *findByName(readyTrackings(), name);
  // An edited built-in preset must be shown with the user's trackings and colour, which
  // readyTrackings() does not have.
  if (const PresetModel* edited = findByName(customDefaultTrackings(), name)) {
    selected.trackings = edited->trackings;
    selected.selectedColor = edited->selectedColor;
  }
  const bool isFirstKey = name == readyTrackings().front().name;
  const bool isLastKey = name == readyTrackings().back().name;
  getAllPresets();
  TrackingSettingsState next = state();
  next.variant = TrackingSettingsState::Variant::data;
  setProcentFlags(next, procentFlags(selected.trackings));
  next.selectedPresetModel = std::move(selected);
  next.selectedPresetIndex = index;
  next.isFirstKey = isFirstKey;
  next.isLastKey = isLastKey;
  emitState(std::move(next));
}

void TrackingSettingsCubit::addCustomPreset(const QString& description, const PresetModel& preset, const QString& email,
                                            AsyncDone done) {
  run("addCustomPreset", done, [&] {
    // A second preset of one name would vanish at the next load and shift the descriptions.
    if (findByName(readyTrackings(), preset.name))
      throw StepFailure(QStringLiteral("A preset named \"%1\" exists already").arg(preset.name));
    Store store(preferences_.get(), email);
    auto stored = store.presets(kCustomPresets);
    auto descs = store.texts(kCustomDesc);
    stored.push_back(preset);
    descs << description;
    readyTrackings().push_back(preset);
    store.put(kCustomPresets, stored);
    store.put(kCustomDesc, descs);
    store.put(kSelectedPreset, readyTrackings().back().toJsonText());
    const auto flags = procentFlags(preset.trackings);
    store.putFlags(flags);
    // The new preset is the last one: with three built-in and two custom presets in the list after
    // the insertion, its index is 4.
    const int last = static_cast<int>(readyTrackings().size()) - 1;
    store.put(kSelectedPresetIndex, last);
    getAllPresets();
    TrackingSettingsState next = state();
    next.variant = TrackingSettingsState::Variant::data;
    next.selectedPresetModel = preset;
    next.isFirstKey = false;
    next.isLastKey = true;
    setProcentFlags(next, flags);
    next.selectedPresetIndex = last;
    next.customDescs = descs;
    emitState(std::move(next));
  });
}

// Removes the preset from storage and memory, then falls back to the first preset. done reports
// the removal only; the save of the new selection is queued and its failure does not reach the
// caller.
void TrackingSettingsCubit::removeCustomPreset(const QString& name, const QString& email, AsyncDone done) {
  run("removeCustomPreset", done, [&] {
    Store store(preferences_.get(), email);
    auto stored = store.presets(kCustomPresets);
    auto descs = store.texts(kCustomDesc);
    std::size_t i = 0;
    while (i < stored.size() && stored[i].name != name) ++i;
    if (i == stored.size()) throw StepFailure(QStringLiteral("No custom preset named \"%1\"").arg(name));
    stored.erase(stored.begin() + static_cast<std::ptrdiff_t>(i));
    // The description list may be shorter than the preset list, so an entry is removed only where
    // there is one.
    if (static_cast<qsizetype>(i) < descs.size()) descs.removeAt(static_cast<qsizetype>(i));
    store.put(kCustomPresets, stored);
    store.put(kCustomDesc, descs);
    std::erase_if(readyTrackings(), [&](const PresetModel& preset) { return preset.name == name; });
    TrackingSettingsState next = state();
    // Published before the save is queued, since save() stores the index from the state.
    next.selectedPresetIndex = 0;
    emitState(std::move(next));
    getAllPresets();
    // The user's copy of "Productivity" (entry 0 of allPresets), so that their edits survive.
    const PresetModel productivity = state().allPresets.front();
    // Volumes, delays, sounds and comparators stay as they are now; only the percent flags come
    // from the new preset.
    TrackingSettingsValues values = TrackingSettingsValues::of(state());
    setProcentFlags(values, procentFlags(productivity.trackings));
    startWithoutWaiting([this, productivity, email, values] { setUserTrackingSetting(productivity, email, values); });
  });
}

void TrackingSettingsCubit::changeTrackingSettings(const TrackingModel& tracking, const QString& email,
                                                   AsyncDone done) {
  run("changeTrackingSettings", done, [&] { replaceTracking(tracking, email); });
}

// Swaps in the new tracking, writes the selection at once and queues a full save, which in turn
// updates the preset's own list entry. The state changes only with that save.
void TrackingSettingsCubit::replaceTracking(const TrackingModel& tracking, const QString& email) {
  const PresetModel& selected = state().selectedPresetModel;
  std::vector<TrackingModel> trackings = selected.trackings;
  // Replaces the first entry of the same type; without a match the list stays as it is and is
  // saved all the same.
  for (auto& entry : trackings) {
    if (entry.typeTracking == tracking.typeTracking) {
      entry = tracking;
      break;
    }
  }
  const PresetModel changed = selected.copyWith({.trackings = trackings});
  Store(preferences_.get(), email).put(kSelectedPreset, changed.toJsonText());
  TrackingSettingsValues values = TrackingSettingsValues::of(state());
  const auto& current = state().selectedPresetModel.trackings;
  setProcentFlags(values,
                  std::array{!current.empty() && current[0].isProcent(), current.size() > 1 && current[1].isProcent(),
                             !current.empty() && current.back().isProcent()});
  startWithoutWaiting([this, changed, email, values] { setUserTrackingSetting(changed, email, values); });
}

void TrackingSettingsCubit::changePinnedParameter(const QString& email, const TrackingModel& tracking, AsyncDone done) {
  run("changePinnedParameter", done, [&] {
    std::vector<TrackingModel> trackings = state().selectedPresetModel.trackings;
    // Clearing the pins first leaves at most one pinned tracking, and none when no entry has the
    // given type.
    for (auto& entry : trackings) entry.isPinned = false;
    for (auto& entry : trackings) {
      if (entry.typeTracking == tracking.typeTracking) {
        entry = tracking.copyWith({.isPinned = true});
        break;
      }
    }
    const PresetModel changed = state().selectedPresetModel.copyWith({.trackings = trackings});
    const TrackingModel pinned = tracking.copyWith({.isPinned = true});
    // A queued step needs a run() of its own, or a failed write would escape into the scheduler.
    startWithoutWaiting([this, changed, email] {
      run("changePinnedParameter", {},
          [&] { Store(preferences_.get(), email).put(kSelectedPreset, changed.toJsonText()); });
    });
    TrackingSettingsState next = state();
    next.variant = TrackingSettingsState::Variant::data;
    next.selectedPresetModel = changed;
    emitState(std::move(next));
    // Queued after the new state is out, because replaceTracking() builds on the selected preset
    // in the state: it then finds the other pins already cleared and saves the whole preset.
    startWithoutWaiting([this, pinned, email] { changeTrackingSettings(pinned, email); });
  });
}
