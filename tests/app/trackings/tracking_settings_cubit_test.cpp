// The tracking settings holder over in-memory typed preferences: loads, saves and the
// preset operations as recorded state sequences and written keys.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/bloc/tracking/tracking_settings_cubit.h"
#include "app/support/fakes/fake_preferences.h"
#include "app/support/manual_scheduler.h"

namespace {

using lumaro::test::FakePreferences;
using lumaro::test::ManualScheduler;
using Variant = TrackingSettingsState::Variant;

// Only the part before "@" goes into the keys, so everything stored for this user starts with
// "anna_". The tests below write and read such keys directly.
const QString kTrackingEmail = QStringLiteral("anna@example.com");

// Only the upper end of the first tracking's selected band varies. Two presets with the same name
// can thus still compare unequal, for example "Mine" with 20 to 90 against "Mine" with 20 to 70,
// which lets a test tell which of them was kept.
PresetModel customPreset(const QString& name, double upper = 90) {
  return {name,
          {{0, 100, 20, upper, false, TypeTracking::focus, true},
           {0, 10, 1, 4, false, TypeTracking::relaxation, false},
           {40, 150, 60, 90, false, TypeTracking::pulse, false}},
          QColor::fromRgba(0xFF112233)};
}

// Gives the stored form of a preset list, one JSON text per preset in the same order, so a whole
// stored value can be set up or compared at once.
QStringList presetTexts(std::initializer_list<PresetModel> presets) {
  QStringList out;
  for (const auto& preset : presets) out << preset.toJsonText();
  return out;
}

// Runs a TrackingSettingsCubit over in-memory preferences and records each state it delivers. A
// test drives an operation through call(), then compares three traces: the recorded states, the
// keys in prefs->writes and the list behind readyTrackings(). That list lives outside the holder,
// so it is reset before and after each test. Steps which the holder starts without waiting run
// only when the test advances the scheduler.
class TrackingSettingsCubitTest : public testing::Test {
 protected:
  // The holder already exists when this body runs, being a default-initialised member. The
  // listener keeps a copy of each state, so a test can look at intermediate ones such as loading
  // after the operation has ended.
  TrackingSettingsCubitTest() {
    resetTrackingPresetLists();
    states = cubit.listen([this](const auto&, const TrackingSettingsState& state) { seen.push_back(state); });
  }
  ~TrackingSettingsCubitTest() override { resetTrackingPresetLists(); }

  std::vector<Variant> variants() const {
    std::vector<Variant> out;
    for (const auto& state : seen) out.push_back(state.variant);
    return out;
  }
  // Runs an operation and returns its completion.
  template <typename Op>
  AsyncResult call(Op op) {
    // The callback writes to this local, so the operation must complete before op returns. That
    // holds here because the fake preferences answer at once. If no completion came, the
    // expectation records a failure and a default result is returned, so the test goes on instead
    // of reading an empty optional.
    std::optional<AsyncResult> result;
    op([&](AsyncResult r) { result = std::move(r); });
    EXPECT_TRUE(result);
    return result.value_or(AsyncResult{});
  }
  AsyncResult load(TrackingSettingsCubit& holder) {
    return call([&](AsyncDone done) { holder.getUserTrakingSettings(kTrackingEmail, done); });
  }
  // Reads what a restart would find, not what the holder has in memory. It needs an earlier save:
  // at() throws when the key is absent, and std::get throws when the value is not text.
  PresetModel storedSelected() const {
    return PresetModel::fromJsonText(std::get<QString>(prefs->values.at(QStringLiteral("anna_selectedPreset"))));
  }

  // Members are destroyed in reverse order, so the scheduler outlives the holder, whose deferred
  // steps it runs.
  ManualScheduler scheduler;
  std::shared_ptr<FakePreferences> prefs = std::make_shared<FakePreferences>();
  TrackingSettingsCubit cubit{prefs};
  std::vector<TrackingSettingsState> seen;
  // Declared after seen, so the subscription ends before the vector that its listener appends to
  // is destroyed.
  Subscription states;
};

TEST_F(TrackingSettingsCubitTest, ALoadWithoutStoredKeysGivesTheInitialValuesWithPercentFlagsOff) {
  ASSERT_TRUE(load(cubit));
  // The reset to the initial values equals the fresh state and is not delivered again.
  ASSERT_EQ(seen.size(), 2u);
  // The first delivery already carries the preset list and the second carries the loaded values,
  // so listeners can show the presets before the rest has been read.
  EXPECT_EQ(seen[0].allPresets, readyPresets());
  TrackingSettingsState expected;
  expected.allPresets = readyPresets();
  // The flags are the one place where an absent key does not keep the initial value: a load reads
  // a missing percent flag as false. The expected state must therefore switch off all three by
  // hand.
  expected.firstTrackingIsProcent = expected.secondTrackingIsProcent = expected.thirdTrackingIsProcent = false;
  EXPECT_EQ(seen[1], expected) << seen[1].toString().toStdString();
  EXPECT_TRUE(prefs->writes.empty());
  EXPECT_TRUE(expected.toString().startsWith(
      QStringLiteral("TrackingSettingsState.data(selectedPresetModel: PresetModel(name: Productivity")));
  EXPECT_TRUE(expected.toString().endsWith(QStringLiteral(", bufferCapacity: TrackingsBufferCapacity.regular)")));
}

TEST_F(TrackingSettingsCubitTest, ALoadReadsEveryKeyAndTheCustomPresets) {
  const auto mine = customPreset(QStringLiteral("Mine"));
  auto& v = prefs->values;
  // Of these three entries only the first survives the load. "Effectivity" is the name of a ready
  // preset and the second "Mine" repeats an earlier name, which leaves 3 ready + 1 custom = 4. The
  // descriptions are not thinned out with them: all three are still in customDescs afterwards.
  v[QStringLiteral("anna_custompresets")] =
      presetTexts({mine, customPreset(QStringLiteral("Effectivity")), customPreset(QStringLiteral("Mine"), 70)});
  v[QStringLiteral("anna_customDesc")] =
      QStringList{QStringLiteral("mine"), QStringLiteral("dup"), QStringLiteral("dup2")};
  v[QStringLiteral("anna_selectedPreset")] = mine.toJsonText();
  v[QStringLiteral("anna_trackingUpperVolume")] = 70.0;
  v[QStringLiteral("anna_trackingLowerDelay")] = 5.0;
  v[QStringLiteral("anna_trackingUpperSoundd")] = QStringLiteral("sea");
  v[QStringLiteral("anna_secondTrackingIsProcent")] = true;
  // The braces with std::int64_t pick the integer alternative of the value type. The type matters
  // as much as the number: a double under this key stops the load, as the next test shows.
  v[QStringLiteral("anna_selectedPresetIndex")] = std::int64_t{3};
  v[QStringLiteral("anna_trackingRestDelay")] = std::int64_t{2};
  v[QStringLiteral("anna_acFatigueComparatorZ")] = 7.5;
  v[QStringLiteral("anna_bufferCapacity")] = std::int64_t{2};
  ASSERT_TRUE(load(cubit));

  ASSERT_EQ(readyTrackings().size(), 4u);  // duplicates of a ready or earlier name stay out
  // Custom presets follow the three ready ones, so the first of them has index 3. Comparing whole
  // models also proves that the entry with upper end 90 was kept and not the later one with 70.
  EXPECT_EQ(readyTrackings()[3], mine);
  const auto& state = cubit.state();
  EXPECT_EQ(state.selectedPresetModel, mine);
  EXPECT_FALSE(state.isFirstKey);
  EXPECT_TRUE(state.isLastKey);
  EXPECT_EQ(state.volumeUpperThreshold, 70);
  // No lower volume was stored, so the initial 50 stays next to the loaded upper value of 70. The
  // lower sound and acFatigueComparatorY below keep their initial values in the same way.
  EXPECT_EQ(state.volumeLowerThreshold, 50);
  EXPECT_EQ(state.delayLowerThreshold, 5);
  EXPECT_EQ(state.upperThresholdSound, QStringLiteral("sea"));
  EXPECT_EQ(state.lowerThresholdSound, QStringLiteral("old birds"));
  EXPECT_FALSE(state.firstTrackingIsProcent);
  EXPECT_TRUE(state.secondTrackingIsProcent);
  EXPECT_EQ(state.selectedPresetIndex, 3);
  EXPECT_EQ(state.customDescs.size(), 3);
  EXPECT_EQ(state.restDelayMin, 2);
  EXPECT_EQ(state.acFatigueComparatorY, 3);
  EXPECT_EQ(state.acFatigueComparatorZ, 7.5);
  EXPECT_EQ(state.bufferCapacity, TrackingsBufferCapacity::large);
  EXPECT_EQ(state.allPresets.size(), 4u);

  // A new user's load starts from the initial values and the ready presets alone.
  ASSERT_TRUE(call([&](AsyncDone done) { cubit.getUserTrakingSettings(QStringLiteral("bob@example.com"), done); }));
  EXPECT_EQ(readyTrackings().size(), 3u);
  EXPECT_EQ(cubit.state().selectedPresetModel, readyPresets()[0]);
}

TEST_F(TrackingSettingsCubitTest, AValueOfAnotherTypeStopsTheLoad) {
  struct Row {
    const char* key;
    FakePreferences::Value value;
  };
  // Each row breaks one key in its own way: text for a double, an integer for a bool, a double for
  // an integer, a buffer capacity outside the known values, a preset without its trackings, and a
  // list entry that does not parse.
  const Row rows[] = {
      {"anna_trackingUpperVolume", QStringLiteral("50")},
      {"anna_firstTrackingIsProcent", std::int64_t{1}},
      {"anna_selectedPresetIndex", 1.0},
      {"anna_bufferCapacity", std::int64_t{3}},
      {"anna_selectedPreset", QStringLiteral("{\"name\":\"x\"}")},
      {"anna_custompresets", QStringList{QStringLiteral("not json")}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key);
    // The assignment replaces the whole map, so a row never inherits the bad key of the row
    // before. The valid lower volume of 10 is the probe: if a load applied part of what it had
    // read, the state would show 10 instead of the initial 50.
    prefs->values = {{QString::fromLatin1(row.key), row.value}, {QStringLiteral("anna_trackingLowerVolume"), 10.0}};
    seen.clear();
    EXPECT_FALSE(load(cubit));
    // Listeners keep the initial values (with the presets at most); nothing was written.
    EXPECT_EQ(cubit.state().volumeLowerThreshold, 50);
    EXPECT_TRUE(prefs->writes.empty());
  }
}

TEST_F(TrackingSettingsCubitTest, ASaveWritesTheIndexOfTheStateAndTheUsersCopyOfAReadyPreset) {
  ASSERT_TRUE(load(cubit));
  // Selecting by index changes the state at once but stores nothing. The exact list of writes
  // compared further down would otherwise hold additional keys.
  cubit.changePresetSettings(2);
  EXPECT_EQ(cubit.state().selectedPresetModel, readyPresets()[2]);
  EXPECT_FALSE(cubit.state().isFirstKey);
  EXPECT_TRUE(cubit.state().isLastKey);
  EXPECT_TRUE(cubit.state().thirdTrackingIsProcent == false && cubit.state().firstTrackingIsProcent);

  PresetModel education = readyPresets()[2];
  // One changed threshold makes the user's copy differ from the built-in "Education" while the
  // name stays the same. The name ties the copy to the ready preset at index 2.
  education.trackings[2].selectedEndValue = 7;
  TrackingSettingsValues values = TrackingSettingsValues::of(cubit.state());
  values.volumeRest = 80;
  values.bufferCapacity = TrackingsBufferCapacity::small;
  seen.clear();
  ASSERT_TRUE(call([&](AsyncDone done) { cubit.setUserTrackingSetting(education, kTrackingEmail, values, done); }));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().variant, Variant::loading);
  EXPECT_EQ(seen.back().variant, Variant::done);
  EXPECT_EQ(seen.back().volumeRest, 80);
  // The order is part of what is tested, because a save that fails halfway leaves the keys before
  // the failing one written. It must be compared before the scheduler advances, since the deferred
  // step then writes one more key.
  const std::vector<QString> order = {
      "anna_selectedPreset",         "anna_trackingUpperVolume",    "anna_trackingLowerVolume",
      "anna_trackingUpperDelay",     "anna_trackingLowerDelay",     "anna_trackingUpperSoundd",
      "anna_trackingLowerSoundd",    "anna_firstTrackingIsProcent", "anna_secondTrackingIsProcent",
      "anna_thirdTrackingIsProcent", "anna_selectedPresetIndex",    "anna_trackingRestDelay",
      "anna_trackingRestVolume",     "anna_trackingRestSoundd",     "anna_acFatigueComparatorY",
      "anna_acFatigueComparatorZ",   "anna_bufferCapacity"};
  EXPECT_EQ(prefs->writes, order);
  EXPECT_EQ(std::get<std::int64_t>(prefs->values[QStringLiteral("anna_selectedPresetIndex")]), 2);
  EXPECT_EQ(std::get<std::int64_t>(prefs->values[QStringLiteral("anna_bufferCapacity")]), 0);

  // The edited copy is stored by the step started without waiting.
  EXPECT_FALSE(prefs->values.contains(QStringLiteral("anna_customDefaultPresets")));
  scheduler.advance(std::chrono::milliseconds(0));
  EXPECT_EQ(std::get<QStringList>(prefs->values[QStringLiteral("anna_customDefaultPresets")]),
            presetTexts({education}));
  // The edited copy replaces the entry in the state's allPresets, while readyTrackings() keeps the
  // built-in content. The two lists therefore differ at index 2 from here on.
  EXPECT_EQ(cubit.state().allPresets[2], education);
  EXPECT_EQ(readyTrackings()[2], readyPresets()[2]);

  // A new run reads the copy back: index 2 selects the user's "Education".
  resetTrackingPresetLists();
  // A second holder over the same preferences stands for a restart. The lists are reset first, so
  // what it shows can only come from the stored keys.
  TrackingSettingsCubit next{prefs};
  ASSERT_TRUE(load(next));
  next.changePresetSettings(2);
  EXPECT_EQ(next.state().selectedPresetModel, education);
  EXPECT_EQ(next.state().bufferCapacity, TrackingsBufferCapacity::small);
  next.changePresetSettings(7);  // outside the list: nothing
  EXPECT_EQ(next.state().selectedPresetIndex, 2);
}

TEST_F(TrackingSettingsCubitTest, AFailingWriteStopsTheSaveAndKeepsTheEarlierWrites) {
  ASSERT_TRUE(load(cubit));
  // This is the twelfth key in the order of a save. The eleven before it stay written, with
  // anna_selectedPresetIndex as the last, and the failing key itself is not recorded.
  prefs->failWriteOf = QStringLiteral("anna_trackingRestDelay");
  seen.clear();
  EXPECT_FALSE(call([&](AsyncDone done) {
    cubit.setUserTrackingSetting(readyPresets()[0], kTrackingEmail, TrackingSettingsValues::of(cubit.state()), done);
  }));
  // Loading without a following done: a listener that waits for done sees none when the save
  // fails, and the failure reaches the caller through the completion.
  EXPECT_EQ(variants(), std::vector<Variant>{Variant::loading});
  EXPECT_EQ(prefs->writes.size(), 11u);
  EXPECT_EQ(prefs->writes.back(), QStringLiteral("anna_selectedPresetIndex"));
}

TEST_F(TrackingSettingsCubitTest, AddingAndRenamingRefuseANameInUse) {
  ASSERT_TRUE(load(cubit));
  const auto mine = customPreset(QStringLiteral("Mine"));
  ASSERT_TRUE(
      call([&](AsyncDone done) { cubit.addCustomPreset(QStringLiteral("my desc"), mine, kTrackingEmail, done); }));
  EXPECT_EQ(cubit.state().selectedPresetModel, mine);
  // The new preset is appended behind the three ready ones and selected at once, hence index 3.
  // Its description goes into a list of custom presets only, where it sits at index 0.
  EXPECT_EQ(cubit.state().selectedPresetIndex, 3);
  EXPECT_TRUE(cubit.state().isLastKey);
  EXPECT_FALSE(cubit.state().isFirstKey);
  EXPECT_EQ(cubit.state().customDescs, QStringList{QStringLiteral("my desc")});
  EXPECT_EQ(storedSelected(), mine);
  ASSERT_TRUE(call([&](AsyncDone done) {
    cubit.addCustomPreset(QStringLiteral("b"), customPreset(QStringLiteral("Other")), kTrackingEmail, done);
  }));

  // Before, a second "Mine" or a "Productivity" went into the list and vanished at the next load.
  for (const QString& name : {QStringLiteral("Mine"), QStringLiteral("Productivity")}) {
    SCOPED_TRACE(name.toStdString());
    prefs->writes.clear();
    // A copy, not a reference to the holder's state, so the comparison after the two refused calls
    // can notice a change.
    const auto before = cubit.state();
    EXPECT_FALSE(call(
        [&](AsyncDone done) { cubit.addCustomPreset(QStringLiteral("x"), customPreset(name), kTrackingEmail, done); }));
    EXPECT_FALSE(call([&](AsyncDone done) {
      cubit.changeCustomPreset(std::nullopt, QStringLiteral("Other"), customPreset(name), kTrackingEmail, done);
    }));
    EXPECT_TRUE(prefs->writes.empty());
    EXPECT_EQ(cubit.state(), before);
    // Three ready presets plus "Mine" and "Other". Both refusals must come before the shared list
    // is touched, since a preset added there and rejected later would make this 6.
    EXPECT_EQ(readyTrackings().size(), 5u);
  }
  // Changing a preset under its own name is no clash.
  EXPECT_TRUE(call([&](AsyncDone done) {
    cubit.changeCustomPreset(QStringLiteral("new desc"), QStringLiteral("Other"),
                             customPreset(QStringLiteral("Other"), 60), kTrackingEmail, done);
  }));
  // "Other" is the second custom preset, so only the second description changes and "my desc"
  // keeps its place. Descriptions belong to presets by position alone.
  EXPECT_EQ(std::get<QStringList>(prefs->values[QStringLiteral("anna_customDesc")]),
            (QStringList{QStringLiteral("my desc"), QStringLiteral("new desc")}));
}

TEST_F(TrackingSettingsCubitTest, RenamingTheSelectedPresetSurvivesAReload) {
  ASSERT_TRUE(load(cubit));
  ASSERT_TRUE(call([&](AsyncDone done) {
    cubit.addCustomPreset(QStringLiteral("d"), customPreset(QStringLiteral("Mine")), kTrackingEmail, done);
  }));
  // Name and band both change, so the checks below fail if just one of them reaches the list or
  // the stored selection.
  const auto renamed = customPreset(QStringLiteral("Mine 2"), 55);
  ASSERT_TRUE(call([&](AsyncDone done) {
    cubit.changeCustomPreset(std::nullopt, QStringLiteral("Mine"), renamed, kTrackingEmail, done);
  }));
  EXPECT_EQ(cubit.state().selectedPresetModel, renamed);
  EXPECT_EQ(readyTrackings().back(), renamed);
  // Before, "_selectedPreset" kept the old name and a reload selected a preset no list had.
  EXPECT_EQ(storedSelected(), renamed);
  resetTrackingPresetLists();
  TrackingSettingsCubit next{prefs};
  ASSERT_TRUE(load(next));
  EXPECT_EQ(next.state().selectedPresetModel, renamed);
  EXPECT_TRUE(next.state().isLastKey);

  EXPECT_FALSE(call([&](AsyncDone done) {
    next.changeCustomPreset(std::nullopt, QStringLiteral("Gone"), renamed, kTrackingEmail, done);
  }));
}

TEST_F(TrackingSettingsCubitTest, RemovingACustomPresetSelectsTheUsersProductivity) {
  ASSERT_TRUE(load(cubit));
  PresetModel productivity = readyPresets()[0];
  productivity.trackings[0].selectedStartValue = 55;
  productivity.selectedColor = QColor::fromRgba(0xFF00FF00);
  // Stores an edited copy of the ready "Productivity" first. The advance is needed because that
  // copy is written by the deferred step and must exist before the removal falls back to it.
  cubit.setUserTrackingSetting(productivity, kTrackingEmail, TrackingSettingsValues::of(cubit.state()));
  scheduler.advance(std::chrono::milliseconds(0));
  ASSERT_TRUE(call([&](AsyncDone done) {
    cubit.addCustomPreset(QStringLiteral("d"), customPreset(QStringLiteral("Mine")), kTrackingEmail, done);
  }));
  EXPECT_FALSE(call([&](AsyncDone done) { cubit.removeCustomPreset(QStringLiteral("Nope"), kTrackingEmail, done); }));

  seen.clear();
  ASSERT_TRUE(call([&](AsyncDone done) { cubit.removeCustomPreset(QStringLiteral("Mine"), kTrackingEmail, done); }));
  // Removing the selected preset also selects and saves another one. The second advance gives work
  // queued during the first its turn, so the checks see the final state.
  scheduler.advance(std::chrono::milliseconds(0));
  scheduler.advance(std::chrono::milliseconds(0));
  EXPECT_EQ(readyTrackings().size(), 3u);
  // When the last custom preset goes, both lists are written as empty lists and stay in step with
  // each other.
  EXPECT_TRUE(std::get<QStringList>(prefs->values[QStringLiteral("anna_custompresets")]).isEmpty());
  EXPECT_TRUE(std::get<QStringList>(prefs->values[QStringLiteral("anna_customDesc")]).isEmpty());
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().variant, Variant::done);
  EXPECT_EQ(cubit.state().selectedPresetIndex, 0);
  // Before, the built-in content was selected and overwrote the user's copy.
  EXPECT_EQ(cubit.state().selectedPresetModel, productivity);
  EXPECT_EQ(storedSelected(), productivity);
  EXPECT_EQ(std::get<QStringList>(prefs->values[QStringLiteral("anna_customDefaultPresets")]),
            presetTexts({productivity}));
  EXPECT_EQ(cubit.state().allPresets[0], productivity);
}

TEST_F(TrackingSettingsCubitTest, PinningLeavesExactlyOnePinnedTrackingAndSaves) {
  ASSERT_TRUE(load(cubit));
  // The tracking passed in carries a changed threshold as well. Pinning replaces the preset's
  // tracking of the same type with it, so the 60 must arrive together with the pin.
  const TrackingModel focus = readyPresets()[0].trackings[1].copyWith({.selectedStartValue = 60});
  cubit.changePinnedParameter(kTrackingEmail, focus);
  const auto& trackings = cubit.state().selectedPresetModel.trackings;
  EXPECT_FALSE(trackings[0].isPinned);
  EXPECT_TRUE(trackings[1].isPinned);
  EXPECT_EQ(trackings[1].selectedStartValue, 60);
  EXPECT_FALSE(trackings[2].isPinned);
  // The pin is visible in the state before any scheduled step has run. Clearing here leaves only
  // the states of the save that follows.
  seen.clear();
  scheduler.advance(std::chrono::milliseconds(0));  // the write, then changeTrackingSettings
  scheduler.advance(std::chrono::milliseconds(0));  // its save
  EXPECT_EQ(variants().front(), Variant::loading);
  EXPECT_EQ(variants().back(), Variant::done);
  EXPECT_EQ(storedSelected(), cubit.state().selectedPresetModel);
  EXPECT_TRUE(storedSelected().trackings[1].isPinned);

  // A metric that is not in the preset leaves none pinned.
  cubit.changePinnedParameter(kTrackingEmail, TrackingModel{40, 150, 50, 80, false, TypeTracking::pulse});
  for (const auto& tracking : cubit.state().selectedPresetModel.trackings) EXPECT_FALSE(tracking.isPinned);
}

TEST_F(TrackingSettingsCubitTest, TheUserKeyIsTheLocalPartOfTheEmail) {
  for (auto [email, key] : {std::pair{"anna@x.org", "anna_trackingRestVolume"},
                            {"anna", "anna_trackingRestVolume"},
                            {"", "_trackingRestVolume"}}) {
    // Without this, the key left by one email would satisfy the check for the next, since the
    // first two rows expect the same key.
    prefs->values.clear();
    cubit.setUserTrackingSetting(readyPresets()[1], QString::fromLatin1(email),
                                 TrackingSettingsValues::of(cubit.state()));
    EXPECT_TRUE(prefs->values.contains(QString::fromLatin1(key))) << email;
  }
}

TEST(TypedPreferences, ValuesKeepTheirTypesOverQSettings) {
  QTemporaryDir folder;
  // An INI file holds plain text, so QSettings alone would not bring back whether a value was a
  // double, an integer or a bool. The preferences class has to keep the type itself.
  auto settings = std::make_shared<QSettings>(folder.filePath(QStringLiteral("p.ini")), QSettings::IniFormat);
  QSettingsPreferences prefs(settings);
  // A whole number on purpose: 50 must come back as a double and not turn into an integer because
  // it has no fraction.
  ASSERT_TRUE(prefs.setDouble(QStringLiteral("d"), 50));
  ASSERT_TRUE(prefs.setInt(QStringLiteral("i"), 2));
  ASSERT_TRUE(prefs.setBool(QStringLiteral("b"), false));
  ASSERT_TRUE(prefs.setString(QStringLiteral("s"), QStringLiteral("old birds")));
  // Quotes, braces and a comma inside the entries check that the list comes back with the same two
  // entries, not split at the comma.
  ASSERT_TRUE(prefs.setStringList(QStringLiteral("l"), {QStringLiteral("{\"a\":1}"), QStringLiteral("x,y")}));
  // Written past the preferences class, so it lacks the type information that class adds. Reading
  // it back below fails even though 5 is an integer.
  settings->setValue(QStringLiteral("raw"), 5);

  QSettingsPreferences reread(
      std::make_shared<QSettings>(folder.filePath(QStringLiteral("p.ini")), QSettings::IniFormat));
  EXPECT_EQ(reread.getDouble(QStringLiteral("d")).value(), std::optional(50.0));
  EXPECT_EQ(reread.getInt(QStringLiteral("i")).value(), std::optional<std::int64_t>(2));
  EXPECT_EQ(reread.getBool(QStringLiteral("b")).value(), std::optional(false));
  EXPECT_EQ(reread.getString(QStringLiteral("s")).value(), std::optional(QStringLiteral("old birds")));
  EXPECT_EQ(reread.getStringList(QStringLiteral("l")).value(),
            std::optional(QStringList{QStringLiteral("{\"a\":1}"), QStringLiteral("x,y")}));
  // An absent key is a success with an empty optional, while a value of another type is a failure.
  // A load depends on the difference: the first keeps going, the second stops it.
  EXPECT_EQ(reread.getDouble(QStringLiteral("absent")).value(), std::optional<double>());
  EXPECT_FALSE(reread.getString(QStringLiteral("d")));
  EXPECT_FALSE(reread.getDouble(QStringLiteral("i")));
  EXPECT_FALSE(reread.getBool(QStringLiteral("s")));
  EXPECT_FALSE(reread.getInt(QStringLiteral("raw")));
}

}  // namespace
