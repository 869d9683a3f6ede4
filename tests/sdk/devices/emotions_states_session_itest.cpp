// Emotion scores and physiological states of a whole session: the test PPG
// device (sine-wave EEG, the synthetic PPG fixture played through its real PPG
// source) through the server's session, its spectral source, its NFB and
// cardio handlers to a raw client on the session channel, on a manual clock.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common_generated.h"
#include "emotions_generated.h"
#include "physiological_states_generated.h"
#include "processor_session_fixture.h"
#include "support/ppg_fixture.h"
#include "support/test_ppg_device.h"

namespace kestrel::device {
namespace {

namespace emo = transport::emotions;
namespace phys = transport::physiological_states;
using test::Received;
using transport::InterfaceID;

class EmotionsAndStatesSession : public test::ProcessorSessionFixture {
 protected:
  // Starts the server and connects the test PPG device in signal mode.
  std::shared_ptr<lumaro::test::TestPPGDevice> ConnectPPGDevice() {
    MakeServer();
    StartServer();
    WarmUpBroadcasts();
    EXPECT_NE(ReplyTable<transport::server::ConnectionInitRepData>(ConnectionInit("token", "", "ppg-client", "1.0")),
              nullptr);
    auto& manager = dynamic_cast<DeviceManager&>(server_->GetDeviceManager());
    lumaro::test::UseTestPPGDevice(manager, "ppg-band");
    EXPECT_TRUE(lumaro::test::Flush(*manager.GetQueue()));
    auto device = std::dynamic_pointer_cast<lumaro::test::TestPPGDevice>(manager.GetActiveDevice());
    flatbuffers::FlatBufferBuilder builder;
    builder.Finish(transport::device::CreateChangeDeviceModeReqDataDirect(builder, "ppg-band", 3));  // signal
    EXPECT_EQ(TypeOf(Request(KestrelMessageType::ChangeDeviceMode, builder)), 8);
    EXPECT_TRUE(NextBroadcastOf(KestrelMessageType::ChangeDeviceMode));
    return device;
  }

  template <event::Event E>
  void FireOnBus(event::PayloadOf<E> payload) {
    server_->GetBus().FireEvent<E>(std::make_shared<const event::PayloadOf<E>>(std::move(payload)));
  }
};

TEST_F(EmotionsAndStatesSession, PPGSessionSendsEmotionScoresAndPhysiologicalStates) {
  const auto device = ConnectPPGDevice();
  ASSERT_NE(device, nullptr);
  const auto start = StartSession(1);
  const auto* started = ReplyTable<transport::session::StartRepData>(start);
  ASSERT_TRUE(started && started->success());
  const auto sessionId = started->sessionId();
  const std::string uuid = started->sessionUuid()->str();
  OpenChannel(started->socketAddress()->str());
  FindQueues(sessionId);

  // The client's classifiers.
  flatbuffers::FlatBufferBuilder table;
  table.Finish(emo::CreateInitializeRequestDataDirect(table, "https://collector.example/api"));
  Send(InterfaceID::Emotions, 0, &table);
  Send(InterfaceID::Emotions, 4);
  flatbuffers::FlatBufferBuilder init;
  init.Finish(phys::CreateInitializeRequestData(init, 10.0F));
  Send(InterfaceID::PhysiologicalStates, 0, &init);
  Send(InterfaceID::PhysiologicalStates, 3);

  // The individual NFB calibration's outcome and sub-band powers for this
  // session (the calibration road has its own tests).
  const auto fireCalibration = [&] {
    event::IndividualNFBEvent outcome;
    outcome.sessionUuid = uuid;
    outcome.outcome = nfb::IndividualNFBData{10.0F, 10.0F, 1.0F, 0.5F, 4.0F, 0.3F, 8.0F, 12.0F};
    FireOnBus<event::Event::IndividualNFBReady>(std::move(outcome));
    FireOnBus<event::Event::IndividualAlphaReady>({uuid, 0.2F, 0.3F});
    FireOnBus<event::Event::IndividualBetaReady>({uuid, 0.1F, 0.05F});
  };

  // The PPG, 32 samples per 10 ms step: the cardio handler sees its 120 s
  // within the first 4 s of device time.
  const auto& ppg = lumaro::test::LoadPPGFixture();
  std::size_t ppgAt = 0;

  struct EmotionsLog {
    std::vector<std::vector<std::int32_t>> steps;  // commands of each spectrum step
    std::vector<std::vector<std::pair<std::int32_t, float>>> values;
  } emotions;
  std::vector<Received> states;
  std::vector<std::int32_t> emotionsAnswers;
  int firstCompleteStep = -1;
  const auto realLimit = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  const auto collectorPosts = [this] {
    std::size_t n = 0;
    for (const auto& upload : uploader_->Json()) n += upload.url.ends_with("/sessions-states/add/") ? 1 : 0;
    return n;
  };
  for (int step = 0; step < 14'000 && std::chrono::steady_clock::now() < realLimit; ++step) {
    if (ppgAt + 32 <= ppg.codes.size()) {
      device->FeedPPG(std::span<const std::int32_t>(ppg.codes).subspan(ppgAt, 32));
      ppgAt += 32;
    }
    if (step == 10) fireCalibration();
    Step();
    std::vector<std::int32_t> commands;
    std::vector<std::pair<std::int32_t, float>> values;
    for (const auto& r : Receive()) {
      if (r.id == InterfaceID::Emotions) {
        if (r.command == 1) {
          emotionsAnswers.push_back(r.command);
          continue;
        }
        commands.push_back(r.command);
        if (r.command == 2) {
          const auto* v = Read<emo::EmotionsValue>(r);
          ASSERT_NE(v, nullptr);
          values.emplace_back(v->emotion(), v->value());
        }
      } else if (r.id == InterfaceID::PhysiologicalStates) {
        states.push_back(r);
      }
    }
    if (!commands.empty()) {
      if (firstCompleteStep < 0 && std::find(commands.begin(), commands.end(), 3) != commands.end()) {
        firstCompleteStep = static_cast<int>(emotions.steps.size());
      }
      emotions.steps.push_back(std::move(commands));
      emotions.values.push_back(std::move(values));
    }
    std::size_t periods = 0;
    for (const auto& s : states) periods += s.command == 2 ? 1 : 0;
    if (collectorPosts() >= 1 && periods >= 3) break;
  }

  // Emotions: initialised once; after warm-up every complete step sends five
  // scores in Emotion order, then 3; 5 once, before the first 3.
  EXPECT_EQ(emotionsAnswers, (std::vector<std::int32_t>{1}));
  ASSERT_GE(firstCompleteStep, 0) << "no complete emotions step";
  for (int i = 0; i < firstCompleteStep; ++i) {
    for (const auto c : emotions.steps[static_cast<std::size_t>(i)]) ASSERT_EQ(c, 2) << "warm-up sends only trims";
  }
  for (std::size_t i = static_cast<std::size_t>(firstCompleteStep); i < emotions.steps.size(); ++i) {
    const auto expected = i == static_cast<std::size_t>(firstCompleteStep)
                              ? std::vector<std::int32_t>{2, 2, 2, 2, 2, 5, 3}
                              : std::vector<std::int32_t>{2, 2, 2, 2, 2, 3};
    ASSERT_EQ(emotions.steps[i], expected) << "step " << i;
    for (std::int32_t e = 0; e < 5; ++e) EXPECT_EQ(emotions.values[i][static_cast<std::size_t>(e)].first, e);
  }
  const auto complete = emotions.steps.size() - static_cast<std::size_t>(firstCompleteStep);
  EXPECT_GE(complete, 1'200u);  // a minute of steps 50 ms apart

  // One "EMOTION" record after 60 s of complete steps.
  const auto posts = uploader_->Json();
  std::vector<nlohmann::json> records;
  for (const auto& upload : posts) {
    if (upload.url == "https://collector.example/api/sessions-states/add/") {
      records.push_back(nlohmann::json::parse(upload.body));
    }
  }
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["type"], "EMOTION");
  EXPECT_EQ(records[0]["externalSessionId"], uuid);
  EXPECT_EQ(records[0]["states"].size(), 5u);

  // Physiological states: 1 with an empty message, 4 once, then 2 every
  // period with six weights summing to 1.
  ASSERT_GE(states.size(), 5u);
  EXPECT_EQ(states[0].command, 1);
  const auto* answer = Read<phys::InitializeRepData>(states[0]);
  ASSERT_NE(answer, nullptr);
  EXPECT_TRUE(answer->message() == nullptr || answer->message()->str().empty());
  EXPECT_EQ(states[1].command, 4);
  ASSERT_NE(Read<phys::Baselines>(states[1]), nullptr);
  EXPECT_GT(Read<phys::Baselines>(states[1])->alpha(), 0.0F);
  for (std::size_t i = 2; i < states.size(); ++i) {
    ASSERT_EQ(states[i].command, 2);
    const auto* s = Read<phys::PhysiologicalStates>(states[i]);
    ASSERT_NE(s, nullptr);
    const float sum = s->raisedAlpha() + s->raisedAlphaMixed() + s->neutral() + s->raisedBetaAlpha() +
                      s->highBetaAlpha() + s->cardioStress();
    EXPECT_NEAR(sum, 1.0F, 1e-5F) << "period " << i - 1;
  }

  EXPECT_TRUE(ReplyTable<transport::session::StopRepData>(StopSession(sessionId))->stopped());
}

}  // namespace
}  // namespace kestrel::device
