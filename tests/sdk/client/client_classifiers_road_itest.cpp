// The classifiers end to end: the in-process client, the server's processors
// and one session of the test PPG band (the sine-wave EEG source plus a real
// PPG source fed from the PPG fixture: the physiological states need heart
// data), on the manual clock.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Source/Devices/device_manager.h"
#include "Source/Session/server_session.h"
#include "client/classification_emotions.h"
#include "client/classification_nfb.h"
#include "client/classification_physiological_states.h"
#include "client/device.h"
#include "client/device_locator.h"
#include "client/nfb_calibrator.h"
#include "client/productivity_metrics.h"
#include "client/session.h"
#include "sdk/client/client_road_fixture.h"
#include "support/ppg_fixture.h"
#include "support/test_ppg_device.h"

namespace kestrel::client {
namespace {

// How many PPG codes the beforeStep_ hook feeds at a time. A remainder shorter than this stays
// unfed, so the heart data ends with the last full slice of the fixture.
constexpr std::size_t kPPGCodesPerStep = 32;

// The stages build on each other: connection, device, session, calibrator, then the classifiers.
// Event handlers write into locals captured by reference, and the assertions read these after a
// PumpUntil that waits for them.
TEST_F(ClientRoad, EveryEEGClassifierOnOneSession) {
  client_.Connect("inproc://kestrel", "secret-token");
  ASSERT_TRUE(PumpUntil([&] { return client_.IsConnected(); }));
  auto locator = client_.ChooseDeviceType(device::DeviceType::SinWave);
  auto device = locator.CreateDevice("ppg-band");
  // Let the server take the device type before the test band takes its place.
  int settle = 0;
  // The predicate counts its own evaluations and holds on the eleventh, when settle goes from 10
  // to 11. It is a plain delay with no state behind it.
  ASSERT_TRUE(PumpUntil([&] { return ++settle > 10; }));
  auto& manager = dynamic_cast<device::DeviceManager&>(client_.GetImpl()->GetServer()->GetDeviceManager());
  lumaro::test::UseTestPPGDevice(manager, "ppg-band");
  ASSERT_TRUE(PumpUntil([&] { return device.IsConnected(); }));
  // Null when the active device is not the test band. The assertion has to come before the hook is
  // installed, because the hook dereferences the pointer.
  const auto ppgDevice = std::dynamic_pointer_cast<lumaro::test::TestPPGDevice>(manager.GetActiveDevice());
  ASSERT_NE(ppgDevice, nullptr);
  const auto& ppg = lumaro::test::LoadPPGFixture();
  std::size_t ppgAt = 0;
  beforeStep_ = [&] {
    // With 100 codes, slices would start at 0, 32 and 64; at 96 the sum is 128, beyond the end, so
    // the last 4 codes stay unused. Without the check subspan would reach past the fixture, which
    // is undefined behaviour.
    if (ppgAt + kPPGCodesPerStep <= ppg.codes.size()) {
      ppgDevice->FeedPPG(std::span<const std::int32_t>(ppg.codes).subspan(ppgAt, kPPGCodesPerStep));
      ppgAt += kPPGCodesPerStep;
    }
  };
  device.SwitchMode(DeviceMode::signal);
  ASSERT_TRUE(PumpUntil([&] { return device.GetMode() == DeviceMode::signal; }));

  // Declared before the calibrator and the classifiers built on it: locals are destroyed in
  // reverse order, so the session outlives them.
  auto session = client_.CreateSession(device);
  session.Start();
  ASSERT_TRUE(PumpUntil([&] { return session.IsActive(); }));

  // From here each step waits until the device's blocks, the session's spectral
  // steps and the processors' work due by then have run, so the processors keep
  // up with the manual clock however slow the machine.
  auto* server = client_.GetImpl()->GetServer();
  std::shared_ptr<event::Queue> sessionQueue;
  const auto sessionId = session.GetSessionID();
  // The session map is read on the server's queue, and the lambda writes to a local by reference.
  // The flush that follows must therefore finish before sessionQueue is looked at.
  server->PostToServerQueue([&] { sessionQueue = server->GetSessions().at(sessionId)->GetQueue(); });
  ASSERT_TRUE(lumaro::test::FlushThroughBus(server->GetBus(), server->GetServerThreadId()));
  ASSERT_NE(sessionQueue, nullptr);
  ASSERT_TRUE(lumaro::test::Flush(*sessionQueue));
  const auto sessionThread = sessionQueue->GetThreadId();
  // The flushes follow the data from the device to the session and its results, so their order
  // matters. An ASSERT inside this lambda returns from the lambda only: a failed flush fails the
  // test but does not stop its body.
  afterAdvance_ = [&] {
    auto& bus = server->GetBus();
    ASSERT_TRUE(lumaro::test::Flush(*manager.GetQueue()));
    ASSERT_TRUE(lumaro::test::FlushThroughBus(bus, sessionThread));  // the device's blocks
    ASSERT_TRUE(lumaro::test::Flush(*sessionQueue));                 // the steps due
    ASSERT_TRUE(lumaro::test::FlushThroughBus(bus, sessionThread));  // their spectra
  };

  // The individual alpha calibration first: the NFB classifier may be built from it.
  NFBCalibrator calibrator(session);
  bool ready = false;
  calibrator.GetOnCalibratorReadyEvent() = [&](NFBCalibrator&) { ready = true; };
  // The calibrator throws if a calibration is started before its ready event.
  ASSERT_TRUE(PumpUntil([&] { return ready; }));
  calibrator.CalibrateIndividualNFBQuick();
  ASSERT_TRUE(PumpUntil([&] { return calibrator.IsCalibrated(); }));

  // NFB: two formulas and one that does not compile.
  ClassificationNFB nfb(calibrator);
  bool nfbInitialized = false;
  bool trained = false;
  std::vector<std::string> nfbErrors;
  std::vector<NFBValue> feedback;
  nfb.GetOnInitializedEvent() = [&](ClassificationNFB&) { nfbInitialized = true; };
  nfb.GetOnModelTrainedEvent() = [&](ClassificationNFB&) { trained = true; };
  nfb.GetOnErrorEvent() = [&](ClassificationNFB&, const std::string& text) { nfbErrors.push_back(text); };
  nfb.GetOnUserStateChangedEvent() = [&](ClassificationNFB&, const NFBValue& value) { feedback.push_back(value); };
  ASSERT_EQ(nfb.Initialize(0.05F), ClassificationNFB::CallResult::success);

  // Productivity metrics, with the calibrator's individual values.
  ProductivityMetrics metrics(calibrator, data_.path().string(), 0.0, 0.0, 0.0);
  // Accepts 9.4 to 10.6, read right after construction, so the value comes from the calibrator and
  // not from any event of the metrics.
  EXPECT_NEAR(metrics.GetIAPF(), 10.0F, 0.6F);
  std::optional<productivity::ProductivityBaselineState> baselines;
  std::vector<ProductivityValues> values;
  std::size_t artifactEvents = 0;
  std::size_t trainingEvents = 0;
  // Holds the one-based number of the result during which each OneMinute update came. With nine
  // results already stored the handler records 10, the number expected of the first update at the
  // end.
  std::vector<std::size_t> oneMinuteAt;
  std::vector<IndividualIndexes> measured;
  metrics.GetOnInitialBaselineCalibratedEvent() =
      [&](ProductivityMetrics&, const productivity::ProductivityBaselineState& state) { baselines = state; };
  metrics.GetOnProductivityValuesEvent() = [&](ProductivityMetrics&, const ProductivityValues& v) {
    values.push_back(v);
  };
  metrics.GetOnUserArtifactsEvent() = [&](ProductivityMetrics&, const UserArtifacts& a) {
    EXPECT_EQ(a.artifacts.size(), 6U);
    ++artifactEvents;
  };
  metrics.GetOnTrainingEvent() = [&](ProductivityMetrics&, const TrainingInfo&) { ++trainingEvents; };
  metrics.GetOnUpdateEvent(ProductivityMetrics::Metric::OneMinute) = [&](ProductivityMetrics&, float value) {
    EXPECT_GE(value, 0.0F);
    EXPECT_LE(value, 1.0F);
    oneMinuteAt.push_back(values.size() + 1);  // fires before its result's values event
  };
  metrics.GetOnIndividualMeasuredEvent() = [&](ProductivityMetrics&, const IndividualIndexes& i) {
    measured.push_back(i);
  };
  // Called after the handlers are in place, so that no early event is missed.
  metrics.Initialize("");

  // Emotions and physiological states.
  ClassificationEmotions emotions(session, 0.0, 0.0);
  bool emotionsInitialized = false;
  bool emotionsCalibrated = false;
  std::size_t emotionSets = 0;
  std::size_t focusValues = 0;
  emotions.GetOnInitializedEvent() = [&](ClassificationEmotions&) { emotionsInitialized = true; };
  emotions.GetOnCalibratedEvent() = [&](ClassificationEmotions&) { emotionsCalibrated = true; };
  emotions.GetOnEmotionalStatesUpdateEvent() = [&](ClassificationEmotions&, const emotions::EmotionalStates&) {
    ++emotionSets;
  };
  emotions.GetOnEmotionUpdateEvent(emotions::Emotion::Focus) = [&](ClassificationEmotions&, float value) {
    EXPECT_GE(value, 0.0F);
    EXPECT_LE(value, 1.0F);
    ++focusValues;
  };
  ASSERT_EQ(emotions.Initialize(""), ClassificationEmotions::CallResult::success);
  // Requested without pumping for the initialized event: both calls must be accepted back to back,
  // and the events are checked later.
  ASSERT_EQ(emotions.StartCalibration(), ClassificationEmotions::CallResult::success);

  ClassificationPhysiologicalStates states(session);
  bool statesInitialized = false;
  std::optional<physiological_states::Baselines> statesBaselines;
  std::vector<physiological_states::PhysiologicalStates> stateUpdates;
  states.GetOnInitializedEvent() = [&](ClassificationPhysiologicalStates&) { statesInitialized = true; };
  states.GetOnCalibratedEvent() = [&](ClassificationPhysiologicalStates&, const physiological_states::Baselines& b) {
    statesBaselines = b;
  };
  states.GetOnPhysiologicalStatesUpdateEvent() = [&](ClassificationPhysiologicalStates&,
                                                     const physiological_states::PhysiologicalStates& s) {
    stateUpdates.push_back(s);
  };
  ASSERT_EQ(states.Initialize(5.0F), ClassificationPhysiologicalStates::CallResult::success);
  ASSERT_EQ(states.StartCalibration(), ClassificationPhysiologicalStates::CallResult::success);

  ASSERT_TRUE(PumpUntil([&] { return nfbInitialized; }));
  EXPECT_EQ(nfb.AddFeedback("alpha"), ClassificationNFB::CallResult::success);
  EXPECT_EQ(nfb.AddFeedback("theta / (alpha + beta)"), ClassificationNFB::CallResult::success);
  // The call succeeds even for a broken formula, because its parse error arrives later through the
  // error event.
  EXPECT_EQ(nfb.AddFeedback("alpha +"), ClassificationNFB::CallResult::success);
  ASSERT_TRUE(PumpUntil([&] { return !nfbErrors.empty(); }));
  EXPECT_EQ(nfbErrors, std::vector<std::string>{"Failed to parse expression \"alpha +\"."});
  EXPECT_EQ(nfb.Train(), ClassificationNFB::CallResult::success);
  ASSERT_TRUE(PumpUntil([&] { return trained && feedback.size() >= 20; }));
  EXPECT_TRUE(nfb.IsModelTrained());
  for (const auto& value : feedback) {
    // Three formulas were added and one was refused, which leaves two values and no empty slot for
    // the third. This is an ASSERT because values[0] is indexed further down.
    ASSERT_EQ(value.values.size(), 2U);
    for (const float v : value.values) {
      EXPECT_GE(v, 0.000001F);
      EXPECT_LE(v, 1.0F);
    }
    EXPECT_EQ(value.artifacts.size(), 6U);
  }
  EXPECT_GT(feedback.back().values[0], 0.9F);  // the sines are in the alpha band

  // Every classifier's first results; the productivity index state comes after
  // its 100 s window, and the request it answers brings the next one.
  ASSERT_TRUE(PumpUntil(
      [&] {
        // Each condition stays true once reached, since the flags are never cleared and the lists
        // only grow, so the slowest result ends the wait. On a timeout the message prints the same
        // quantities and shows which one is behind.
        return baselines && values.size() >= 10 && emotionsCalibrated && emotionSets > 0 && statesBaselines &&
               stateUpdates.size() >= 2 && measured.size() >= 2;
      },
      12'000, std::chrono::seconds(240)))
      << "baselines " << baselines.has_value() << ", values " << values.size() << ", emotions calibrated "
      << emotionsCalibrated << ", emotion sets " << emotionSets << ", state baselines " << statesBaselines.has_value()
      << ", states " << stateUpdates.size() << ", index states " << measured.size();
  EXPECT_GT(baselines->fatigue, 0.0F);
  // One artifacts event and one training event per result. The counts can only match if all the
  // events of a result are delivered before the pump returns.
  EXPECT_EQ(artifactEvents, values.size());
  EXPECT_EQ(trainingEvents, values.size());
  ASSERT_FALSE(oneMinuteAt.empty());
  EXPECT_EQ(oneMinuteAt.front(), 10U);
  EXPECT_EQ(values.front().level, 1);
  EXPECT_NEAR(measured.front().iapf, 10.0F, 0.6F);
  EXPECT_EQ(measured.front().alphaBegin, 7.0F);
  EXPECT_TRUE(emotionsInitialized);
  EXPECT_GT(focusValues, 0U);
  EXPECT_TRUE(statesInitialized);
  EXPECT_GT(statesBaselines->alpha, 0.0F);
  for (const auto& s : stateUpdates) {
    // The six states are shares of one whole; the tolerance covers float rounding in the sum.
    const float sum =
        s.raisedAlpha + s.raisedAlphaMixed + s.neutral + s.raisedBetaAlpha + s.highBetaAlpha + s.cardioStress;
    EXPECT_NEAR(sum, 1.0F, 1e-5F);
  }
}

}  // namespace
}  // namespace kestrel::client
