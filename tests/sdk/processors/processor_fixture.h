#pragma once

// A processor's world without a server: a fake session, a data provider over
// one end of an in-process session channel (the test plays the client on the
// other end) and an event bus whose pending queue, drained on the test thread,
// stands for the session queue. Device time and the monotonic clock are manual.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <flatbuffers/flatbuffers.h>
#include <gtest/gtest.h>

#include "Include/Core/event_bus.h"
#include "Include/Core/individual_nfb.h"
#include "Include/Core/queue_clock.h"
#include "Source/Session/protocol.h"
#include "Source/Session/session_data_provider.h"
#include "sdk/session/log_capture.h"
#include "sdk/session/session_channel_fixture.h"
#include "support/event_queue_sync.h"
#include "support/fake_processor_session.h"
#include "support/temp_dir.h"

namespace kestrel::core::processor::test {

// Band values of one channel: delta, theta, alpha, smr, beta.
using ChannelBands = std::vector<double>;

// A spectrum of the session's device: each channel's relative band values, its
// artifact flag, and band powers that are the relative values times `scale`.
inline event::PSDEvent Spectrum(const std::vector<ChannelBands>& channels, std::vector<std::uint8_t> artifacts = {},
                                double scale = 1e-9, double powerLimit = 1e-9) {
  event::PSDEvent psd;
  psd.deviceId = "device-1";
  psd.bandPowers.assign(5, {});
  for (const auto& bands : channels) {
    psd.spectra.push_back({{10.0}, {1.0}});
    psd.relativeBandPowers.push_back(bands);
    for (std::size_t b = 0; b < 5; ++b) psd.bandPowers[b].push_back(bands[b] * scale);
  }
  psd.artifacts = artifacts.empty() ? std::vector<std::uint8_t>(channels.size(), 0) : std::move(artifacts);
  psd.powerLimit = powerLimit;
  return psd;
}

// Artifact flags of a two-channel spectrum: the first channel clean, or both in artifact.
using Flags = std::vector<std::uint8_t>;
inline const Flags kClean{0, 1};
inline const Flags kAllArtifacts{1, 1};

// An individual NFB outcome with its alpha peak at `iapf` Hz (and the individual
// alpha frequency half a hertz below).
inline nfb::IndividualNFBData PeakAt(float iapf) {
  nfb::IndividualNFBData data;
  data.individualFrequency = iapf - 0.5F;
  data.individualPeakFrequency = iapf;
  return data;
}

// A spectrum of the device "device-1" in which every channel has these relative
// theta, alpha and beta values (delta and smr 0), one channel per artifact flag.
inline event::PSDEvent BandSpectrum(double alpha, double beta, double theta, std::vector<std::uint8_t> artifacts) {
  const std::vector<ChannelBands> channels(artifacts.size(), ChannelBands{0.0, theta, alpha, 0.0, beta});
  return Spectrum(channels, std::move(artifacts));
}

class ProcessorTest : public session::test::SessionChannelTest {
 protected:
  using Sent = session::test::ReceivedData;

  ProcessorTest() : session_(log_.shared()), provider_(server_, kUuid), bus_(data_.path()) {
    session_.dataDirectory = data_.path();
  }

  event::Queue& Queue() { return *bus_.GetPendingQueue(); }

  // Moves device time and the monotonic clock on together.
  void AdvanceMs(std::int64_t ms) {
    Advance(static_cast<double>(ms) / 1000.0);
    monotonic_.Advance(std::chrono::milliseconds(ms));
  }

  template <event::Event E>
  void Fire(event::PayloadOf<E> payload) {
    bus_.FireEvent<E>(std::make_shared<const event::PayloadOf<E>>(std::move(payload)));
    ASSERT_TRUE(lumaro::test::DrainThroughBus(bus_, Queue()));
  }

  // Makes sure the proxy's subscriptions have reached the bus.
  void SettleBus() { ASSERT_TRUE(lumaro::test::DrainThroughBus(bus_, Queue())); }

  void ClientSends(transport::InterfaceID id, std::int32_t command, zmq::message_t payload = {}) {
    auto message = transport::MakeSessionData(id, command, std::move(payload));
    ASSERT_TRUE(client_.SendMultipart(message));
  }
  void ClientSends(transport::InterfaceID id, std::int32_t command, const flatbuffers::FlatBufferBuilder& table) {
    ClientSends(id, command, transport::MakeTableFrame(table));
  }

  // One tick of the session: the provider hands the waiting messages on.
  void Deliver() { provider_.Update(); }

  // Everything sent to the client since the last call.
  std::vector<Sent> ClientReceives() { return session::test::ReceiveAll(client_); }

  template <class Table>
  static const Table* Read(const Sent& sent) {
    return transport::ReadTable<Table>(std::span<const std::uint8_t>(sent.payload));
  }

  event::ManualQueueClock monotonic_;
  event::ScopedQueueClock scopedMonotonic_{monotonic_};
  lumaro::test::LogCapture log_{"ServerSession"};
  lumaro::test::FakeProcessorSession session_;
  session::SessionDataProvider provider_;
  lumaro::test::TempDir data_;
  event::Bus bus_;
};

}  // namespace kestrel::core::processor::test
