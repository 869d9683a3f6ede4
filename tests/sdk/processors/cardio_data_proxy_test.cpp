/*
 * Feeds a synthetic PPG to a CardioDataProxy as device events and checks what the client is sent
 * in return. Each block advances the monotonic clock, fires a PPG event and collects the replies.
 * Once the client has initialised the proxy, a block yields metrics (command 2), followed by
 * averages (command 1) when enough clock time has passed. The calibrated notice depends on whether
 * initialisation came before the handler was ready, so the order of Feed and Initialize matters in
 * these tests.
 */
#include "Source/Processors/cardio_data_proxy.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "cardio_generated.h"
#include "processor_fixture.h"
#include "support/ppg_fixture.h"

namespace kestrel::core::processor {
namespace {

namespace cardio_wire = transport::cardio;
using transport::InterfaceID;

class CardioProxyTest : public test::ProcessorTest {
 protected:
  static constexpr std::int64_t kStartUs = 1'767'225'600'000'000;

  CardioProxyTest() : codes_(lumaro::test::LoadPPGFixture().codes) {
    proxy_ = std::make_unique<CardioDataProxy>(session_, provider_, Queue());
    SettleBus();
  }
  // Resetting here, not leaving it to member destruction, lets the bus settle after the proxy is
  // gone but while the base fixture still exists.
  ~CardioProxyTest() override {
    proxy_.reset();
    SettleBus();
  }

  void Initialize() {
    ClientSends(InterfaceID::Cardio, CardioDataProxy::kInitialize);
    Deliver();
  }

  // The fixture's next block of 32 samples as event 7 (the fixture repeats
  // after its end), `gapMs` of monotonic time after the previous one; returns
  // what the client got for it.
  std::vector<Sent> NextBlock(std::int64_t gapMs = 320) {
    // Only the monotonic clock follows the gap; sample timestamps stay 10 ms apart. The default of
    // 320 ms matches 32 samples, so both advance together.
    monotonic_.Advance(std::chrono::milliseconds(gapMs));
    event::EEGTimeData block{"device-1", {}, {}};
    for (std::size_t k = 0; k < 32; ++k, ++next_) {
      // The codes wrap round, but the timestamps below use the unwrapped index and keep rising
      // across the repeat.
      block.samples.push_back({lumaro::test::PPGFixture::Value(codes_[next_ % codes_.size()]), 7.0F});
      block.timestamps.push_back(kStartUs + static_cast<std::int64_t>(next_) * 10'000);
    }
    Fire<event::Event::PPGData>(std::move(block));
    return ClientReceives();
  }

  // Feeds `seconds` of the fixture in blocks.
  std::vector<Sent> Feed(double seconds, std::int64_t gapMs = 320) {
    std::vector<Sent> all;
    // Whole blocks only, so the feed can overshoot: 10 s asks for 1000 samples and sends 32
    // blocks, 1024 samples. The next call carries on from there.
    const auto end = next_ + static_cast<std::size_t>(seconds * 100.0);
    while (next_ < end) {
      for (auto& s : NextBlock(gapMs)) all.push_back(std::move(s));
    }
    return all;
  }

  static std::vector<std::int32_t> Commands(const std::vector<Sent>& sent) {
    std::vector<std::int32_t> commands;
    for (const auto& s : sent) {
      EXPECT_EQ(s.id, InterfaceID::Cardio);
      commands.push_back(s.command);
    }
    return commands;
  }

  std::vector<std::int32_t> codes_;
  std::size_t next_ = 0;
  std::unique_ptr<CardioDataProxy> proxy_;
};

TEST_F(CardioProxyTest, NothingIsSentBeforeInitialiseButTheAnalysisRuns) {
  EXPECT_TRUE(Feed(20.0).empty());
  EXPECT_GT(proxy_->GetHandler().metrics().heartRate, 60.0F);
  // Neither command initialises the proxy: each is logged as unknown, and the next block still
  // sends nothing.
  ClientSends(InterfaceID::Cardio, 5);
  ClientSends(InterfaceID::Cardio, 1);
  Deliver();
  EXPECT_TRUE(NextBlock().empty());
  EXPECT_EQ(log_.Count("error Cardio Proxy got message with unknown type!"), 2U);
}

TEST_F(CardioProxyTest, BlocksFarApartGetMetricsAndAnAverageOfThatOneUpdate) {
  // The lead-in must leave more than one interval in the window: sdnn is NaN for a single one, and
  // NaN would fail the equality checks below.
  Feed(10.0);
  Initialize();
  for (int i = 0; i < 10; ++i) {
    const auto sent = NextBlock(320);
    ASSERT_EQ(Commands(sent), (std::vector<std::int32_t>{2, 1}));
    const auto* metrics = Read<cardio_wire::Metrics>(sent[0]);
    const auto* average = Read<cardio_wire::Data>(sent[1]);
    ASSERT_NE(metrics, nullptr);
    ASSERT_NE(average, nullptr);
    EXPECT_EQ(average->heartRate(), metrics->heartRate());
    EXPECT_EQ(average->stressIndex(), metrics->stressIndex());
    EXPECT_EQ(average->kaplanIndex(), metrics->kaplanIndex());
    EXPECT_FALSE(average->artifacted());
    const auto& m = proxy_->GetHandler().metrics();
    EXPECT_EQ(metrics->sdnn(), m.sdnn);
    EXPECT_EQ(metrics->pnn50(), m.pnn50);
    EXPECT_EQ(metrics->sessionPnn50(), m.sessionPnn50);
    EXPECT_EQ(metrics->totalVariationRange(), m.totalVariationRange);
    EXPECT_EQ(metrics->artifacted(), m.artifacted);
  }
}

TEST_F(CardioProxyTest, CloseBlocksAreAveragedTogether) {
  Feed(20.0);
  Initialize();
  // The first update after initialise is averaged at once (the last average is
  // at the clock's epoch); then blocks 40 ms apart wait for 0.1 s to pass.
  EXPECT_EQ(Commands(NextBlock(40)), (std::vector<std::int32_t>{2, 1}));
  std::vector<float> heartRates;
  std::vector<float> stress;
  // Gaps of 40, 40 and 20 ms add up to exactly 100 ms, so the limit is inclusive. The update
  // already averaged above is not counted again, which leaves three values to average.
  for (const std::int64_t gap : {40, 40}) {
    const auto sent = NextBlock(gap);
    ASSERT_EQ(Commands(sent), (std::vector<std::int32_t>{2}));
    heartRates.push_back(Read<cardio_wire::Metrics>(sent[0])->heartRate());
    stress.push_back(Read<cardio_wire::Metrics>(sent[0])->stressIndex());
  }
  const auto sent = NextBlock(20);  // 100 ms after the last average
  ASSERT_EQ(Commands(sent), (std::vector<std::int32_t>{2, 1}));
  heartRates.push_back(Read<cardio_wire::Metrics>(sent[0])->heartRate());
  stress.push_back(Read<cardio_wire::Metrics>(sent[0])->stressIndex());
  const auto* average = Read<cardio_wire::Data>(sent[1]);
  EXPECT_FLOAT_EQ(average->heartRate(), (heartRates[0] + heartRates[1] + heartRates[2]) / 3.0F);
  EXPECT_FLOAT_EQ(average->stressIndex(), (stress[0] + stress[1] + stress[2]) / 3.0F);
}

TEST_F(CardioProxyTest, AnAllZeroRecordIsATableWithoutFieldsAndAveragesAreNeverArtefacts) {
  monotonic_.Advance(std::chrono::seconds(1));
  Initialize();
  auto sent = NextBlock();  // no interval yet: every field is 0
  ASSERT_EQ(Commands(sent), (std::vector<std::int32_t>{2, 1}));
  const auto* empty = reinterpret_cast<const flatbuffers::Table*>(Read<cardio_wire::Metrics>(sent[0]));
  ASSERT_NE(empty, nullptr);
  // FlatBuffers leaves out fields equal to their default. Field offsets in the vtable start at 4
  // and go up by 2, so this checks 13 slots, 4 to 28.
  for (flatbuffers::voffset_t field = 4; field <= 4 + 2 * 12; field += 2) {
    EXPECT_FALSE(empty->CheckField(field)) << field;
  }
  // The warm-up: every interval is an artefact, the averages say otherwise.
  bool sawArtefact = false;
  // With the block above this makes 13 blocks, 4.16 s of signal, which is still within the
  // warm-up.
  for (int i = 0; i < 12; ++i) {
    sent = NextBlock();
    ASSERT_EQ(sent.size(), 2U);
    sawArtefact = sawArtefact || Read<cardio_wire::Metrics>(sent[0])->artifacted();
    EXPECT_FALSE(Read<cardio_wire::Data>(sent[1])->artifacted());
  }
  EXPECT_TRUE(sawArtefact);
}

TEST_F(CardioProxyTest, TheCalibratedNoticeComesOnceAsAnEmptyTable) {
  Initialize();
  // The handler becomes ready between 80 and 110 s into the fixture, so 120 s is enough to include
  // the notice.
  const auto sent = Feed(120.0);
  std::vector<Sent> notices;
  std::copy_if(sent.begin(), sent.end(), std::back_inserter(notices),
               [](const Sent& s) { return s.command == CardioDataProxy::kCalibrated; });
  ASSERT_EQ(notices.size(), 1U);
  EXPECT_NE(transport::ReadTable<transport::EmptyData>(std::span<const std::uint8_t>(notices[0].payload)), nullptr);
  Initialize();  // again: the same senders, no second notice
  for (const auto& s : Feed(20.0)) EXPECT_NE(s.command, CardioDataProxy::kCalibrated);
}

TEST_F(CardioProxyTest, AHandlerReadyBeforeInitialiseNeverAnnouncesIt) {
  Feed(120.0);
  ASSERT_TRUE(proxy_->GetHandler().IsReady());
  Initialize();
  const auto sent = Feed(10.0);
  // Without this check, the loop below would pass even if nothing had been sent.
  EXPECT_FALSE(sent.empty());
  for (const auto& s : sent) EXPECT_NE(s.command, CardioDataProxy::kCalibrated);
}

}  // namespace
}  // namespace kestrel::core::processor
