// Neurofeedback values and motion blocks of a whole session: the simulated
// sine-wave device through the server's session, its spectral source and its
// processors to a raw client on the session channel, on a manual clock.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Source/Devices/device_manager.h"
#include "Source/Session/server_session.h"
#include "Source/Utils/environment.h"
#include "mems_generated.h"
#include "nfb_generated.h"
#include "processor_session_fixture.h"

namespace kestrel::device {
namespace {

namespace nfb = transport::nfb;
namespace mems = transport::MEMS;
using transport::InterfaceID;

using NFBSession = test::ProcessorSessionFixture;
using test::Received;

TEST_F(NFBSession, SineSessionDeliversFeedbackValuesAndMotionBlocks) {
  std::int64_t sessionId = 0;
  ASSERT_NO_FATAL_FAILURE(OpenSession(sessionId));

  // The client's NFB classifier: period, three formulas, train.
  flatbuffers::FlatBufferBuilder table;
  table.Finish(nfb::CreateInitializeRequestData(table, 0.05F));
  Send(InterfaceID::NFB, 5, &table);
  for (const char* formula : {"alpha", "theta", "alpha / (alpha + theta)"}) {
    flatbuffers::FlatBufferBuilder add;
    add.Finish(nfb::CreateAddFeedbackRequestData(add, nfb::CreateFeedbackFunctionDataDirect(add, formula)));
    Send(InterfaceID::NFB, 7, &add);
  }
  Send(InterfaceID::NFB, 2);

  std::vector<Received> answers;
  for (int i = 0; i < 100 && answers.size() < 5; ++i) {
    Step();
    for (auto& r : Receive()) answers.push_back(std::move(r));
  }
  ASSERT_EQ(answers.size(), 5u);
  EXPECT_EQ(answers[0].command, 6);
  ASSERT_NE(Read<nfb::InitializeRepData>(answers[0]), nullptr);
  for (std::size_t i = 1; i < 5; ++i) {
    EXPECT_EQ(answers[i].command, 1);
    const auto* state = Read<nfb::StateUpdateData>(answers[i]);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->trained(), i == 4);
    EXPECT_TRUE(state->message() == nullptr || state->message()->str().empty());
  }

  // Values once the spectral window has filled (5 s of signal).
  std::vector<Received> values;
  const auto realLimit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (int i = 0; i < 3000 && values.size() < 10 && std::chrono::steady_clock::now() < realLimit; ++i) {
    Step();
    for (auto& r : Receive()) {
      if (r.id == InterfaceID::NFBCalibrator) continue;  // the spectral source's "ready"
      ASSERT_EQ(r.id, InterfaceID::NFB);
      ASSERT_EQ(r.command, 4);
      values.push_back(std::move(r));
    }
  }
  ASSERT_EQ(values.size(), 10u) << "no values within 30 s of device time";
  std::int64_t previous = 0;
  for (const auto& value : values) {
    const auto* state = Read<nfb::UserStateData>(value);
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(state->values()->size(), 3u);
    EXPECT_GT(state->values()->Get(0), 0.9F);  // the sines are in the alpha band
    EXPECT_LT(state->values()->Get(1), 0.1F);
    EXPECT_GT(state->values()->Get(2), 0.9F);
    ASSERT_EQ(state->artifacts()->size(), 6u);
    ASSERT_EQ(state->quality()->size(), 6u);
    for (const float q : *state->quality()) {
      EXPECT_GT(q, 0.0F);
      EXPECT_LE(q, 1.0F);
    }
    if (previous != 0) {
      EXPECT_EQ(state->time() - previous, 50'000);  // microseconds of device time
    }
    previous = state->time();
  }

  // Motion: the simulated devices have none, so the test fires the blocks.
  const auto fireMotion = [this](std::vector<std::int64_t> ticks) {
    event::MEMSTimeData block;
    for (std::size_t i = 0; i < ticks.size(); ++i) block.samples.push_back({{1.0F, 2.0F, 3.0F}, {4.0F, 5.0F, 6.0F}});
    block.timePoints = std::move(ticks);
    server_->GetBus().FireEvent<event::Event::MotionData>(std::make_shared<const event::MEMSTimeData>(block));
  };
  const auto motionBlocks = [this] {
    std::vector<std::vector<std::int64_t>> blocks;
    for (int i = 0; i < 3; ++i) {
      Step();
      for (const auto& r : Receive()) {
        if (r.id != InterfaceID::MEMS) continue;
        EXPECT_EQ(r.command, 1);
        const auto* block = Read<mems::MEMSTimedData>(r);
        EXPECT_NE(block, nullptr);
        if (block != nullptr) blocks.emplace_back(block->timePoints()->begin(), block->timePoints()->end());
      }
    }
    return blocks;
  };
  fireMotion({1'000, 1'010});
  EXPECT_TRUE(motionBlocks().empty());
  Send(InterfaceID::MEMS, 0);
  for (int i = 0; i < 3; ++i) Step();  // a session tick hands the command over
  fireMotion({2'000, 2'010});
  fireMotion({3'000});
  EXPECT_EQ(motionBlocks(), (std::vector<std::vector<std::int64_t>>{{200, 201}, {300}}));

  // The session's description records the formulas.
  EXPECT_TRUE(ReplyTable<transport::session::StopRepData>(StopSession(sessionId))->stopped());
  const auto sessions = data_.path() / utils::GetSessionsFolderName();
  ASSERT_EQ(std::distance(std::filesystem::directory_iterator(sessions), std::filesystem::directory_iterator()), 1);
  const auto folder = *std::filesystem::directory_iterator(sessions);
  const auto description = nlohmann::json::parse(std::ifstream(folder.path() / "session.dat"));
  EXPECT_EQ(description["sessionInfo"]["nfbFunctions"], nlohmann::json({"alpha", "theta", "alpha / (alpha + theta)"}));
}

}  // namespace
}  // namespace kestrel::device
