/*
 * Runs the protocol object against an emulated amplifier and uses the emulator's settings and
 * counters as the expected values. Records arrive asynchronously, so the tests start a mode, let
 * the emulator send for a while, wait until the record numbers catch up with what was sent, and
 * then compare. The first test is one long sequence whose steps depend on each other, because
 * mode, parameters and collected records carry over. The other two start afresh and cover
 * truncated packets and a subscriber that blocks delivery.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "sdk/device_layer/pelmora/pelmora_fixture.h"
#include "support/wait_counter.h"

// A namespace of this file's own: its using-directives reach no other source
// compiled in the same unity batch.
namespace pelmora_road_itest {
namespace {

using namespace TsDevice::Pelmora;
using TsDevice::DevAmpStatus;
using TsDevice::Tindra::_SignalData;
using Emulator = TsDevice::BLE::Sim::PelmoraEmulator;
using namespace std::chrono_literals;

class PelmoraRoadTest : public lumaro::test::PelmoraTest {};

TEST_F(PelmoraRoadTest, SignalResistancesMarkersModesReconnectAndTeardown) {
  auto amp = emulator();
  for (std::size_t c = 0; c < 24; ++c) amp->setChannelOhms(c, configuredOhms(c));
  amp->setReferentOhms(2500, 3500, 1500);
  auto device = open(*amp);
  auto protocol = build(device);
  auto& p = *protocol;
  lumaro::test::Collected<_SignalData> signal(p.signalData());
  lumaro::test::Collected<_PelmoraResistData> resist(p.resistData());
  auto signalUpTo = [&](std::uint64_t last) {
    // An empty collection keeps waiting, since back() needs a record; >= also accepts a batch that
    // ran past the requested number.
    signal.waitUntil([&](const std::vector<_SignalData>& r) { return !r.empty() && r.back().PackNum >= last; });
  };
  auto resistUpTo = [&](std::uint64_t last) {
    resist.waitUntil([&](const std::vector<_PelmoraResistData>& r) { return !r.empty() && r.back().packNum >= last; });
  };

  // Parameters, then signal: every channel equals what the amplifier sent, within one LSB.
  ASSERT_TRUE(drive([&] { return p.writeAmplifierParam(roadParams(false)); }).success);
  ASSERT_TRUE(drive([&] { return p.startSignal(); }).success);
  EXPECT_EQ(p.ampMode(), DevAmpStatus::Signal);
  run(*amp, 1000ms);
  // Numbering starts at 0, so after n samples the last is n - 1. Without this wait the checks
  // would race with delivery.
  signalUpTo(amp->samplesSent() - 1);
  {
    const auto records = signal.records();
    // One count at gain 24: 9 V / 24 / 2^24, about 2.2e-8 V.
    const double lsb = 9.0 / 24 / 16777216;
    // One second at 500 Hz gives about 500 records; 450 leaves some slack.
    ASSERT_GE(records.size(), 450u);
    for (std::size_t i = 0; i < records.size(); ++i) {
      // Numbering must be gapless from whichever record came first, so a lost, repeated or swapped
      // packet fails here.
      ASSERT_EQ(records[i].PackNum, records[0].PackNum + i);
      for (std::size_t c = 0; c < 24; ++c) {
        ASSERT_NEAR(records[i].Samples[c], Emulator::sineVolts(c, records[i].PackNum, 500), lsb)
            << "sample " << records[i].PackNum << " channel " << c;
      }
    }
  }

  // A ping marks the next sample.
  ASSERT_TRUE(drive([&] { return p.sendPing(7); }).success);
  run(*amp, 100ms);
  signalUpTo(amp->samplesSent() - 1);
  {
    const auto records = signal.records();
    EXPECT_EQ(std::count_if(records.begin(), records.end(), [](const _SignalData& r) { return r.Marker == 7; }), 1);
  }

  // Simple resistance: every lead-off channel within 1 % once settled.
  ASSERT_TRUE(drive([&] { return p.startSignalResist(); }).success);
  EXPECT_EQ(p.ampMode(), DevAmpStatus::SignalResist);
  EXPECT_EQ(amp->resistMode(), 1);
  run(*amp, 2000ms);
  resistUpTo(amp->samplesSent() - 1);
  {
    const auto last = resist.records().back();
    for (std::size_t c = 8; c < 24; ++c)
      EXPECT_NEAR(last.resistances[c], configuredOhms(c), configuredOhms(c) * 0.01) << c;
    // Infinity is what a channel without a resistance measurement reports.
    for (std::size_t c = 0; c < 8; ++c) EXPECT_TRUE(std::isinf(last.resistances[c])) << c;
  }

  // Complex resistance: referent minima in their phases.
  ASSERT_TRUE(drive([&] { return p.setIdleMode(); }).success);
  EXPECT_EQ(amp->state(), 1);
  ASSERT_TRUE(drive([&] { return p.writeAmplifierParam(roadParams(true)); }).success);
  // Records of the simple run must go: the lookup below takes the first record with a given
  // number.
  resist.clear();
  signal.clear();
  ASSERT_TRUE(drive([&] { return p.startSignalResist(); }).success);
  EXPECT_EQ(amp->resistMode(), 2);
  // 11 is 0x0B, which has the phase bit 0x08 set but names no phase in use (those are 0x08, 0x09
  // and 0x0A), so the decoder still passes it on as a marker.
  ASSERT_TRUE(drive([&] { return p.sendPing(11); }).success);
  // Six phases are two rounds of channels, referents, common referent. The checks below read the
  // second round: channels end at 4 * perPhase - 1, referents at 5 * perPhase - 1, the common one
  // at 6 * perPhase - 1.
  const auto perPhase = amp->phaseSamples();
  while (amp->samplesSent() < 6 * perPhase) run(*amp, 100ms);
  resistUpTo(amp->samplesSent() - 1);
  {
    const auto records = resist.records();
    auto at = [&](std::uint64_t index) {
      const auto found =
          std::find_if(records.begin(), records.end(), [&](const _PelmoraResistData& r) { return r.packNum == index; });
      // A missing number is reported here, and a default record is returned so that end() is not
      // dereferenced.
      EXPECT_NE(found, records.end()) << index;
      return found == records.end() ? _PelmoraResistData{} : *found;
    };
    const auto endOfReferents = at(5 * perPhase - 1);  // last sample of the second referent phase
    // The tolerances are 1 % of the configured referents: 25 of 2500, 35 of 3500, 15 of 1500.
    EXPECT_NEAR(endOfReferents.refResist1, 2500, 25);
    EXPECT_NEAR(endOfReferents.refResist2, 3500, 35);
    const auto endOfCommon = at(6 * perPhase - 1);
    EXPECT_NEAR(endOfCommon.refResist3, 1500, 15);
    const auto endOfChannels = at(4 * perPhase - 1);
    for (std::size_t c = 8; c < 24; ++c) {
      EXPECT_NEAR(endOfChannels.resistances[c], configuredOhms(c), configuredOhms(c) * 0.01) << c;
    }
    const auto marked = signal.records();
    EXPECT_EQ(std::count_if(marked.begin(), marked.end(), [](const _SignalData& r) { return r.Marker == 11; }), 1);
  }

  // Power down and idle: the amplifier follows and the data stops.
  ASSERT_TRUE(drive([&] { return p.setPowerDownMode(); }).success);
  EXPECT_EQ(amp->state(), 0);
  EXPECT_EQ(p.ampMode(), DevAmpStatus::PowerDown);
  ASSERT_TRUE(drive([&] { return p.setIdleMode(); }).success);
  EXPECT_EQ(amp->state(), 1);
  EXPECT_EQ(p.ampMode(), DevAmpStatus::Idle);

  // The link drops mid-measurement; the device reconnects into the same
  // channels and one refresh rereads configuration, identity and status.
  ASSERT_TRUE(drive([&] { return p.startSignal(); }).success);
  // Shared with the subscriber: a delivery may still run when the test ends.
  auto changes = std::make_shared<lumaro::test::WaitCounter>();
  auto onChange = std::make_shared<TsDevice::ConnectionStateBus::Function>([changes] { changes->add(); });
  device->connectionStateBus().lock()->subscribe(onChange);
  amp->dropLink();
  // The drop has to be seen before the reconnect is started; the second change, awaited below, is
  // then the reconnect.
  changes->waitFor(1);
  EXPECT_EQ(device->connectionState(), 1);
  p.markDisconnected();
  drive([&] {
    device->connect();
    return 0;
  });
  changes->waitFor(2);
  // Baselines are taken after the reconnect, so the differences below count the refresh alone.
  const int configReads = amp->reads(Emulator::kAcsConfig);
  const int statusReads = amp->reads(Emulator::kAcsStatus);
  const int serialReads = amp->reads(Emulator::kSerialNumber);
  EXPECT_TRUE(drive([&] { return p.refreshDeviceInfo(); }));
  EXPECT_EQ(amp->reads(Emulator::kAcsConfig), configReads + 1);
  EXPECT_EQ(amp->reads(Emulator::kAcsStatus), statusReads + 1);
  EXPECT_EQ(amp->reads(Emulator::kSerialNumber), serialReads + 1);
  // A second refresh without another disconnect must not read the configuration again.
  EXPECT_TRUE(drive([&] { return p.refreshDeviceInfo(); }));
  EXPECT_EQ(amp->reads(Emulator::kAcsConfig), configReads + 1);
  // No start command followed the reconnect; the mode is still that of the start before the drop.
  EXPECT_EQ(p.ampMode(), DevAmpStatus::Signal);
  signal.clear();
  run(*amp, 200ms);
  signalUpTo(amp->samplesSent() - 1);
  EXPECT_FALSE(signal.records().empty());

  // Teardown returns well within the worker's 2000 ms.
  const auto begin = std::chrono::steady_clock::now();
  // The object dies here, as the log line checked below confirms, so `p` dangles from now on.
  protocol.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 2000ms);
  EXPECT_TRUE(log_.Contains("trace [PelmoraBleProtocol]:[deleted]"));
}

TEST_F(PelmoraRoadTest, ShortPacketsGiveTheirWholeSamples) {
  auto amp = emulator();
  auto device = open(*amp);
  auto protocol = build(device);
  auto& p = *protocol;
  lumaro::test::Collected<_SignalData> signal(p.signalData());
  // Two samples per packet; losing the last byte leaves the first sample only.
  amp->setPacketShortfall(1);
  ASSERT_TRUE(drive([&] { return p.startSignal(); }).success);
  signal.clear();
  run(*amp, 400ms);
  const auto sent = amp->samplesSent();
  // The last sample sent is odd and lost: with 200 sent, number 198 is the last to arrive, and 198
  // + 2 >= 200 ends the wait.
  signal.waitUntil([&](const std::vector<_SignalData>& r) { return !r.empty() && r.back().PackNum + 2 >= sent; });
  for (const auto& r : signal.records()) EXPECT_EQ(r.PackNum % 2, 0u);
}

TEST_F(PelmoraRoadTest, ABacklogKeepsTheNewest64Packets) {
  auto amp = emulator();
  auto device = open(*amp);
  auto protocol = build(device);
  auto& p = *protocol;
  ASSERT_TRUE(drive([&] { return p.startSignal(); }).success);

  // The first batch holds the worker until the backlog has piled up.
  std::mutex mutex;
  std::condition_variable cv;
  // Stays true once set, so later deliveries pass the wait in the handler without blocking.
  bool released = false;
  std::vector<std::vector<_SignalData>> batches;
  auto onSignal = std::make_shared<Protocol::SignalBus::Function>([&](std::vector<_SignalData> records) {
    std::unique_lock lock(mutex);
    batches.push_back(std::move(records));
    cv.notify_all();
    cv.wait(lock, [&] { return released; });
  });
  p.signalData().subscribe(onSignal);
  run(*amp, 20ms);
  {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return !batches.empty(); });
  }
  run(*amp, 6000ms, 100ms);  // 1500 packets of two samples
  const auto packets = amp->samplesSent() / 2;
  ASSERT_GT(packets, 1024u + 64u);
  {
    std::unique_lock lock(mutex);
    released = true;
    cv.notify_all();
    cv.wait(lock, [&] { return batches.size() >= 2; });
  }
  std::lock_guard lock(mutex);
  // With 1500 packets numbered from 0, the newest 64 begin at packet 1436, whose first sample is
  // 2872; 64 packets of two samples make the 128 records.
  EXPECT_EQ(batches[1].front().PackNum, 2 * (packets - 64));
  EXPECT_EQ(batches[1].size(), 128u);
  p.signalData().unsubscribe(onSignal);
}

}  // namespace
}  // namespace pelmora_road_itest
