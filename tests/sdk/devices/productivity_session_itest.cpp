// The productivity processor in a whole session: the simulated sine-wave
// device through the server's session, its spectral source and the processor
// to a raw client on the session channel and to the server's uploader, on a
// manual clock.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "nfb_generated.h"
#include "processor_session_fixture.h"
#include "productivity_generated.h"

namespace kestrel::device {
namespace {

namespace productivity = transport::productivity;
using test::Received;
using transport::InterfaceID;

using ProductivitySession = test::ProcessorSessionFixture;

TEST_F(ProductivitySession, SineSessionCalibratesThenSendsValuesAndUploadsTheSession) {
  std::int64_t sessionId = 0;
  ASSERT_NO_FATAL_FAILURE(OpenSession(sessionId));

  // The client's productivity classifier: initialise with the collector's address, then calibrate.
  const std::string collector = "https://collector.test";
  flatbuffers::FlatBufferBuilder table;
  table.Finish(productivity::CreateInitializeRequestDataDirect(table, collector.c_str()));
  Send(InterfaceID::Productivity, 0, &table);
  Send(InterfaceID::Productivity, 5);

  // Nothing but the answer to 0 during the spectral window's filling and the
  // first calibration (30 s of baselines); then the baselines once and a value
  // per processed spectrum.
  std::vector<Received> results;
  bool answered = false;
  int steps = 0;
  const auto realLimit = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  for (; steps < 6000 && results.size() < 21 && std::chrono::steady_clock::now() < realLimit; ++steps) {
    Step();
    for (auto& r : Receive()) {
      if (r.id != InterfaceID::Productivity) continue;  // the spectral source's "ready"
      if (r.command == 1) {
        EXPECT_FALSE(answered);
        EXPECT_TRUE(results.empty());
        answered = true;
        const auto* reply = Read<transport::nfb::InitializeRepData>(r);
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->message()->str(), "");
        continue;
      }
      results.push_back(std::move(r));
    }
  }
  ASSERT_TRUE(answered);
  ASSERT_EQ(results.size(), 21U) << "no results within 60 s of device time";
  // The window fills in 5 s, the baselines in 29.4 s more.
  EXPECT_GT(steps * 10, 34'000);
  EXPECT_EQ(results[0].command, 6);
  const auto* baselines = Read<productivity::BaselineCalibrationFinished>(results[0]);
  ASSERT_NE(baselines, nullptr);
  EXPECT_GT(baselines->fatigueBaseline(), 0.0F);
  EXPECT_GT(baselines->concentrationBaseline(), 0.0F);
  double previous = 0.0;
  for (std::size_t i = 1; i < results.size(); ++i) {
    ASSERT_EQ(results[i].command, 2);
    const auto* value = Read<productivity::UserStateData>(results[i]);
    ASSERT_NE(value, nullptr);
    // The sines are in the alpha band: alpha near 1, beta and theta clamped near 0.
    EXPECT_GT(value->alpha(), 0.9F);
    EXPECT_GT(value->fatigue(), 1.0F);
    EXPECT_EQ(value->concentrationLevel(), 1);
    EXPECT_GE(value->productivity(), 0.0F);
    EXPECT_LE(value->productivity(), 1.0F);
    ASSERT_NE(value->artifacts(), nullptr);
    EXPECT_EQ(value->artifacts()->size(), 6U);
    if (previous != 0.0) {
      EXPECT_NEAR(value->time() - previous, 0.05, 1e-6);  // one per spectrum, 50 ms of device time apart
    }
    previous = value->time();
  }

  const auto json = [this] { return uploader_->Json(); };
  ASSERT_EQ(json().size(), 1U);
  EXPECT_EQ(json()[0].url, collector + "/sessions/add/");
  EXPECT_EQ(json()[0].type, network::RequestMethod::Post);
  const auto added = nlohmann::json::parse(json()[0].body);
  EXPECT_TRUE(added.contains("isCalibrationSuccessful"));
  EXPECT_TRUE(added["isCalibrationSuccessful"].is_null());
  EXPECT_FALSE(added.contains("iaf"));
  EXPECT_FALSE(added.contains("iapf"));
  EXPECT_EQ(added["externalSessionId"].get<std::string>().size(), 36U);

  EXPECT_TRUE(ReplyTable<transport::session::StopRepData>(StopSession(sessionId))->stopped());
  const auto uploads = json();
  ASSERT_EQ(uploads.size(), 2U);  // no minute had closed yet
  EXPECT_EQ(uploads[1].url, collector + "/sessions/update/");
  EXPECT_EQ(uploads[1].type, network::RequestMethod::Put);
  const auto ended = nlohmann::json::parse(uploads[1].body);
  EXPECT_TRUE(ended.contains("endTime"));
  EXPECT_EQ(ended["externalSessionId"], added["externalSessionId"]);
}

}  // namespace
}  // namespace kestrel::device
