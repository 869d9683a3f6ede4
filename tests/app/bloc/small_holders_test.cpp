// The small state holders of the device session: the connect-device permissions, the
// experimental switches and the calibration settings with the attempt counter.
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <vector>

#include "app/bloc/calibration/calibration_state.h"
#include "app/bloc/connect_device/connect_device_cubit.h"
#include "app/bloc/experimental/experimental_bloc.h"
#include "app/support/manual_scheduler.h"

namespace lumaro::test {
namespace {

using std::chrono::milliseconds;

// ---- Connect-device permissions -------------------------------------------------------

class RecordingPermissions final : public lumaro::platform::PermissionService {
 public:
  QString implementation() const override { return QStringLiteral("recording"); }
  bool IsGranted(lumaro::platform::Permission) const override { return granted; }
  // Answers within the call, so askPermissions can finish before it returns. The throw comes
  // before the push, so a failed request leaves no trace in requested.
  void Request(lumaro::platform::Permission permission, std::function<void(bool)> answer) override {
    if (fails) throw std::runtime_error("no permission service");
    requested.push_back(permission);
    answer(granted);
  }
  // Serves both IsGranted and the answer to Request, so a test changes the two together.
  bool granted = true;
  bool fails = false;
  std::vector<lumaro::platform::Permission> requested;
};

// The scheduler is not handed to the cubit, so it has to exist before the cubit queues its first
// emission. Until the scheduler is advanced, even by 0 ms, the state stays initial; this is what
// gives a listener time to subscribe after construction.
TEST(ConnectDeviceCubitTest, ReportsTheAdapterOnOneTurnAfterCreation) {
  ManualScheduler scheduler;
  RecordingPermissions permissions;
  ConnectDeviceCubit cubit(&permissions);
  std::vector<ConnectDeviceState> seen;
  auto sub = cubit.onState([&](const ConnectDeviceState& s) { seen.push_back(s); });
  EXPECT_EQ(cubit.state(), ConnectDeviceState::initial());
  EXPECT_FALSE(cubit.state().isBluetoothOn());
  scheduler.advance(milliseconds(0));
  const auto on = ConnectDeviceState::hasPermissions(BluetoothAdapterState::on, false);
  EXPECT_EQ(cubit.state(), on);
  EXPECT_TRUE(cubit.state().isBluetoothOn());
  EXPECT_EQ(seen.size(), 1u);

  // Granted or refused, the state is the same again: listeners see no change.
  for (bool granted : {true, false}) {
    permissions.granted = granted;
    bool done = false;
    cubit.askPermissions([&](AsyncResult r) { done = r.has_value(); });
    EXPECT_TRUE(done);
    // Gives any queued emission its turn, so the unchanged count in seen is not just a matter of
    // checking too early.
    scheduler.advance(milliseconds(0));
    EXPECT_EQ(cubit.state(), on);
  }
  // One request for each of the two calls: a permission that is already granted is asked for
  // again.
  EXPECT_EQ(permissions.requested.size(), 2u);
  EXPECT_EQ(permissions.requested.front(), lumaro::platform::Permission::bluetooth);
  EXPECT_EQ(seen.size(), 1u);
}

// An exception from the permission service must come out as the error of the result, with its text
// kept, and not leave askPermissions. The emission queued by the constructor is independent of it
// and still arrives on the next turn.
TEST(ConnectDeviceCubitTest, AFailedRequestEndsWithItsErrorAndChangesNothing) {
  ManualScheduler scheduler;
  RecordingPermissions permissions;
  permissions.fails = true;
  ConnectDeviceCubit cubit(&permissions);
  AsyncResult result;
  cubit.askPermissions([&](AsyncResult r) { result = r; });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), QStringLiteral("no permission service"));
  EXPECT_EQ(cubit.state(), ConnectDeviceState::initial());
  scheduler.advance(milliseconds(0));  // only the emission of the construction
  EXPECT_TRUE(cubit.state().isBluetoothOn());
  // The failed request has queued nothing of its own.
  EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

// close() comes while the first emission is still queued, and the turn that follows must leave the
// state alone. The null service is no obstacle here, as no permission is asked for.
TEST(ConnectDeviceCubitTest, ClosedBeforeTheTurnEmitsNothing) {
  ManualScheduler scheduler;
  ConnectDeviceCubit cubit(nullptr);
  cubit.close();
  scheduler.advance(milliseconds(0));
  EXPECT_EQ(cubit.state(), ConnectDeviceState::initial());
}

TEST(ConnectDeviceStateTest, EqualityHashAndTextForms) {
  using A = BluetoothAdapterState;
  const auto on = ConnectDeviceState::hasPermissions(A::on, false);
  EXPECT_EQ(on, ConnectDeviceState::hasPermissions(A::on, false));
  EXPECT_EQ(on.hash(), ConnectDeviceState::hasPermissions(A::on, false).hash());
  EXPECT_NE(on, ConnectDeviceState::hasPermissions(A::on, true));
  EXPECT_NE(on, ConnectDeviceState::hasPermissions(A::off, false));
  EXPECT_NE(on, ConnectDeviceState::initial());
  // The variant counts even where the adapter says nothing: initial and hasPermissions(unknown,
  // false) both report Bluetooth as not on, yet they differ in equality and in hash.
  EXPECT_NE(ConnectDeviceState::initial(), ConnectDeviceState::hasPermissions(A::unknown, false));
  EXPECT_EQ(ConnectDeviceState::initial(), ConnectDeviceState::initial());
  EXPECT_NE(ConnectDeviceState::initial().hash(), ConnectDeviceState::hasPermissions(A::unknown, false).hash());
  // The six values other than on count as off, including turningOn: an adapter on its way up is
  // not yet usable as on.
  for (A other : {A::unknown, A::unavailable, A::unauthorized, A::turningOn, A::turningOff, A::off})
    EXPECT_FALSE(ConnectDeviceState::hasPermissions(other, false).isBluetoothOn()) << toString(other).toStdString();
  EXPECT_EQ(ConnectDeviceState::initial().toString(), QStringLiteral("ConnectDeviceState.initial()"));
  EXPECT_EQ(on.toString(), QStringLiteral("ConnectDeviceState.hasPermissions(bluetoothState: "
                                          "BluetoothAdapterState.on, needClose: false)"));
}

// ---- Experimental switches ---------------------------------------------------------------

class ExperimentalBlocTest : public ::testing::Test {
 protected:
  // Stands before file, whose initialiser calls dir.filePath(); members are initialised in the
  // order of declaration.
  QTemporaryDir dir;
  QString file = dir.filePath(QStringLiteral("preferences.ini"));

  // Returns a factory that holds its own copy of the path, so the bloc can open the settings
  // later, when the argument is gone. Naming IniFormat keeps the values in the given file instead
  // of the platform's own settings store.
  ExperimentalBloc::Preferences preferencesAt(const QString& path) {
    return [path] { return std::make_shared<QSettings>(path, QSettings::IniFormat); };
  }
  // The states a holder publishes while `act` runs.
  static std::vector<ExperimentalState> published(ExperimentalBloc& bloc, const std::function<void()>& act) {
    // The subscription lives for this call alone. States published before act are left out, and
    // act has to finish its work before it returns, or the later states would be missed.
    std::vector<ExperimentalState> seen;
    auto sub = bloc.onState([&](const ExperimentalState& s) { seen.push_back(s); });
    act();
    return seen;
  }
  // The order of the flags is that of the state: mockDataValue, enableBalance,
  // disableCheckElectrodes, enableFastFatigue, enableNewTrackings. Five plain bools swap without a
  // compiler error, so count the positions when reading the calls.
  static SaveExperimentalSettingEvent save(bool a, bool b, bool c, bool d, bool e) { return {a, b, c, d, e}; }
};

TEST_F(ExperimentalBlocTest, LoadsWhatIsStoredAndKeepsFalseForKeysNeverWritten) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, bool>> stored;
    ExperimentalState loaded;
  };
  const Case cases[] = {
      {"nothing stored", {}, ExperimentalState::data(false, false, false, false, false)},
      {"only enableBalance", {{"enableBalance", true}}, ExperimentalState::data(false, true, false, false, false)},
      {"every key",
       {{"mockDataValue", true},
        {"enableBalance", false},
        {"disableCheckElectrodes", true},
        {"enableFastFatigue", true},
        {"enableNewTrackings", true}},
       ExperimentalState::data(true, false, true, true, true)},
  };
  for (const auto& c : cases) {
    // Each case gets its own file, so keys written for one cannot show up in the next.
    const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".ini"));
    {
      // The inner block ends the writer before the bloc opens the same path; QSettings writes out
      // pending changes when it is destroyed.
      QSettings settings(path, QSettings::IniFormat);
      for (const auto& [key, value] : c.stored) settings.setValue(QString::fromLatin1(key), value);
    }
    ExperimentalBloc bloc(preferencesAt(path));
    // Construction alone loads nothing: even with every key stored, the five switches read false
    // until the get event is added.
    EXPECT_EQ(bloc.state(), ExperimentalState::data(false, false, false, false, false));
    bloc.add(GetExperimentalSettingEvent{});
    EXPECT_EQ(bloc.state(), c.loaded) << c.name << ": " << bloc.state().toString().toStdString();
  }
}

// The new values are already in the loading state, before the write is confirmed; done reports the
// write and data is the state the holder comes to rest in. A second bloc on the same path then
// shows that the values outlive the first.
TEST_F(ExperimentalBlocTest, StorePublishesLoadingDoneDataAndANewHolderReadsItBack) {
  {
    ExperimentalBloc bloc(preferencesAt(file));
    const auto seen = published(bloc, [&] { bloc.add(save(true, false, true, false, false)); });
    const std::vector<ExperimentalState> expected = {ExperimentalState::loading(true, false, true, false, false),
                                                     ExperimentalState::done(true, false, true, false, false),
                                                     ExperimentalState::data(true, false, true, false, false)};
    EXPECT_EQ(seen, expected);
  }
  ExperimentalBloc nextRun(preferencesAt(file));
  nextRun.getExperimentalSetting();
  EXPECT_EQ(nextRun.state(), ExperimentalState::data(true, false, true, false, false));
  QSettings stored(file, QSettings::IniFormat);
  EXPECT_EQ(stored.value(QStringLiteral("disableCheckElectrodes")).toBool(), true);
  // enableNewTrackings was saved as false, so its presence shows that a switch turned off is
  // written too and not left out.
  EXPECT_TRUE(stored.contains(QStringLiteral("enableNewTrackings")));
}

TEST_F(ExperimentalBlocTest, AFailedWriteFallsBackToTheSwitchesHeldBefore) {
  // The preferences' folder is a plain file: nothing can be written there.
  const QString blocker = dir.filePath(QStringLiteral("blocker"));
  {
    // The block closes the file on leaving, so what remains is an ordinary file where the settings
    // would need a directory.
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  const QString path = blocker + QStringLiteral("/preferences.ini");
  ExperimentalBloc bloc(preferencesAt(path));
  bloc.add(save(false, true, false, false, false));
  ASSERT_EQ(bloc.state(), ExperimentalState::data(false, false, false, false, false));
  // The wanted values appear once, in loading, and are then taken back: no done is published, and
  // data returns with the five false switches held before the save. A listener that trusted
  // loading would show switches that were not stored.
  const auto seen = published(bloc, [&] { bloc.add(save(true, true, true, true, true)); });
  const std::vector<ExperimentalState> expected = {ExperimentalState::loading(true, true, true, true, true),
                                                   ExperimentalState::data(false, false, false, false, false)};
  EXPECT_EQ(seen, expected);
  bloc.add(GetExperimentalSettingEvent{});  // what was not stored is not read back
  EXPECT_EQ(bloc.state(), ExperimentalState::data(false, false, false, false, false));
}

TEST_F(ExperimentalBlocTest, LoadKeepsTheCurrentVariant) {
  ExperimentalBloc bloc(preferencesAt(file));
  bloc.add(save(false, true, false, false, false));
  // A completed save ends in data, and loading the same values again gives an equal state, variant
  // included.
  ExperimentalState current = bloc.state();
  EXPECT_EQ(current.kind, ExperimentalState::Kind::data);
  bloc.add(GetExperimentalSettingEvent{});
  EXPECT_EQ(bloc.state(), current);
}

TEST(ExperimentalStateTest, CopyWithEqualityHashAndTextForms) {
  const auto data = ExperimentalState::data(false, true, false, false, false);
  EXPECT_EQ(data.copyWith(), data);
  // An empty argument keeps the current value, so this changes the third switch alone: (false,
  // true, false, ...) becomes (false, true, true, ...).
  EXPECT_EQ(data.copyWith({}, {}, true), ExperimentalState::data(false, true, true, false, false));
  EXPECT_EQ(ExperimentalState::done(false, false, false, false, false).copyWith(true).kind,
            ExperimentalState::Kind::done);
  // as() keeps the five switches and replaces the variant, which is enough to make the states
  // unequal.
  EXPECT_NE(data, data.as(ExperimentalState::Kind::done));
  EXPECT_NE(data.hash(), data.as(ExperimentalState::Kind::loading).hash());
  EXPECT_EQ(data.hash(), ExperimentalState::data(false, true, false, false, false).hash());
  EXPECT_EQ(data.toString(), QStringLiteral("ExperimentalState.data(mockDataValue: false, enableBalance: true, "
                                            "disableCheckElectrodes: false, enableFastFatigue: false, "
                                            "enableNewTrackings: false)"));
  EXPECT_TRUE(ExperimentalState::loading(true, false, false, false, true)
                  .toString()
                  .startsWith(QStringLiteral("ExperimentalState.loading(mockDataValue: true, ")));
  EXPECT_TRUE(ExperimentalState::done(true, false, false, false, true)
                  .toString()
                  .endsWith(QStringLiteral("enableNewTrackings: true)")));
}

// ---- Calibration settings and attempts ------------------------------------------------------

TEST(CalibrationStateTest, EqualityHashAndTextForms) {
  const auto data = CalibrationState::data(100.0, false, BciSound::tick);
  // The starting settings are volume 100, no automatic calibration and the tick sound. Each
  // inequality below then changes one thing: the variant, the sound, the volume or the automatic
  // flag.
  EXPECT_EQ(initialCalibrationState(), data);
  EXPECT_EQ(data, CalibrationState::data(100.0, false, BciSound::tick));
  EXPECT_EQ(data.hash(), CalibrationState::data(100.0, false, BciSound::tick).hash());
  EXPECT_NE(data, CalibrationState::done(100.0, false, BciSound::tick));
  EXPECT_NE(data, CalibrationState::data(100.0, false, BciSound::sea));
  EXPECT_NE(data, CalibrationState::data(99.5, false, BciSound::tick));
  EXPECT_NE(data, CalibrationState::data(100.0, true, BciSound::tick));
  // 0.0 and -0.0 compare equal but differ in their bits, so a hash taken from the raw bytes would
  // break the rule that equal states have equal hashes.
  EXPECT_EQ(CalibrationState::data(0.0, false, BciSound::tick).hash(),
            CalibrationState::data(-0.0, false, BciSound::tick).hash());
  // A whole number keeps its decimal in the text: 100.0, not 100.
  EXPECT_EQ(data.toString(), QStringLiteral("CalibrationState.data(calibrationVolume: 100.0, "
                                            "autoCalibration: false, calibrationSound: BciSound.tick)"));
  EXPECT_EQ(CalibrationState::loading(42.5, true, BciSound::clock3Nb).toString(),
            QStringLiteral("CalibrationState.loading(calibrationVolume: 42.5, autoCalibration: true, "
                           "calibrationSound: BciSound.clock3Nb)"));
  EXPECT_TRUE(CalibrationState::done(1, false, BciSound::birds).toString().startsWith("CalibrationState.done("));
  const auto loading = CalibrationState::loading(42.5, true, BciSound::sea);
  EXPECT_EQ(loading.calibrationVolume(), 42.5);
  EXPECT_TRUE(loading.autoCalibration());
  EXPECT_EQ(loading.calibrationSound(), BciSound::sea);
}

// The count starts at 1, the attempt under way, and that value is not sent to a new listener: seen
// begins with 2. Five increments lead to 6, the first reset reports 1, and the second reports
// nothing because the state is the same.
TEST(AttemptCounterCubitTest, CountsFromOneAndResets) {
  AttemptCounterCubit counter;
  std::vector<int> seen;
  auto sub = counter.onState([&](int n) { seen.push_back(n); });
  EXPECT_EQ(counter.state(), 1);
  for (int i = 0; i < 5; ++i) counter.increment();
  EXPECT_EQ(counter.state(), 6);
  counter.reset();
  EXPECT_EQ(counter.state(), 1);
  counter.reset();  // already 1: no change to report
  EXPECT_EQ(seen, (std::vector<int>{2, 3, 4, 5, 6, 1}));
}

}  // namespace
}  // namespace lumaro::test
