#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Include/Core/band_table.h"
#include "Include/Core/device_payloads.h"
#include "Include/Core/device_records.h"
#include "Include/Core/individual_nfb.h"
#include "Include/Core/timed_activity.h"

namespace kestrel::event {

// The events of the library's bus. Each has one payload type (EventPayload
// below), handed around as std::shared_ptr<const T>: all subscribers share one
// copy and nobody changes it after it was fired.
enum class Event : std::uint32_t {
  SessionStarted = 0,          // std::string: the session UUID
  SessionStopped = 1,          // SessionStopData
  EEGData = 2,                 // EEGTimeData
  ResistanceData = 3,          // ResData
  DeviceModeChanged = 4,       // device::DeviceModeEvent
  DeviceStateChanged = 5,      // device::DeviceStateData
  ConnectionStateChanged = 6,  // device::DeviceConnectionState
  PPGData = 7,                 // EEGTimeData holding PPG samples
  DeviceListReady = 8,         // device::DeviceListResult
  MotionData = 9,              // MEMSTimeData
  PSDReady = 10,               // PSDEvent
  IndividualNFBReady = 11,     // IndividualNFBEvent
  IndividualAlphaReady = 12,   // IndividualAlphaEvent
  IndividualBetaReady = 13,    // IndividualBetaEvent
};

inline constexpr std::size_t kEventCount = 14;

// A session has finished: its activity report.
struct SessionStopData {
  std::string sessionUuid;
  std::int64_t sessionId = 0;
  std::vector<client::TimedActivity> activities;
};

// One spectrum step of a session's EEG.
struct PSDEvent {
  std::string deviceId;
  // Per channel, the samples of the analysed window.
  std::vector<std::vector<double>> window;
  // Per channel, (frequencies in Hz, power).
  std::vector<std::pair<std::vector<double>, std::vector<double>>> spectra;
  // Band-major: per band (delta, theta, alpha, smr, beta) one value per channel.
  std::vector<std::vector<double>> bandPowers;
  // Channel-major: per channel its five band powers divided by their sum.
  std::vector<std::vector<double>> relativeBandPowers;
  core::BandTable bands;
  // One per channel, non-zero when the channel's window is an artifact.
  std::vector<std::uint8_t> artifacts;
  double powerLimit = 0.0;
};

// An individual NFB calibration has ended; `bands` is the band table after the
// outcome was applied.
struct IndividualNFBEvent {
  std::string sessionUuid;
  nfb::IndividualNFBOutcome outcome;
  core::BandTable bands;
};

// Relative powers of the lower and the upper part of the individual alpha band.
struct IndividualAlphaEvent {
  std::string sessionUuid;
  float lower = 0.0f;
  float upper = 0.0f;
};

// Relative powers of beta below and above 27 Hz.
struct IndividualBetaEvent {
  std::string sessionUuid;
  float lower = 0.0f;
  float upper = 0.0f;
};

// The payload type of each event, and its filter key: the text that a
// subscription's filter is compared with, or nullptr for the events that reach
// every subscriber whatever its filter.
template <Event E>
struct EventPayload;

namespace detail {

template <class T>
struct Unfiltered {
  using Type = T;
  static const std::string* Key(const Type&) { return nullptr; }
};

template <class T, auto Field>
struct FilteredBy {
  using Type = T;
  static const std::string* Key(const Type& payload) { return &(payload.*Field); }
};

}  // namespace detail

template <>
struct EventPayload<Event::SessionStarted> : detail::Unfiltered<std::string> {};
template <>
struct EventPayload<Event::SessionStopped> : detail::FilteredBy<SessionStopData, &SessionStopData::sessionUuid> {};
template <>
struct EventPayload<Event::EEGData> : detail::FilteredBy<EEGTimeData, &EEGTimeData::deviceId> {};
template <>
struct EventPayload<Event::ResistanceData> : detail::FilteredBy<ResData, &ResData::deviceId> {};
template <>
struct EventPayload<Event::DeviceModeChanged>
    : detail::FilteredBy<device::DeviceModeEvent, &device::DeviceModeEvent::id> {};
template <>
struct EventPayload<Event::DeviceStateChanged> : detail::Unfiltered<device::DeviceStateData> {};
template <>
struct EventPayload<Event::ConnectionStateChanged> : detail::Unfiltered<device::DeviceConnectionState> {};
template <>
struct EventPayload<Event::PPGData> : detail::FilteredBy<EEGTimeData, &EEGTimeData::deviceId> {};
template <>
struct EventPayload<Event::DeviceListReady> : detail::Unfiltered<device::DeviceListResult> {};
template <>
struct EventPayload<Event::MotionData> : detail::Unfiltered<MEMSTimeData> {};
template <>
struct EventPayload<Event::PSDReady> : detail::FilteredBy<PSDEvent, &PSDEvent::deviceId> {};
template <>
struct EventPayload<Event::IndividualNFBReady>
    : detail::FilteredBy<IndividualNFBEvent, &IndividualNFBEvent::sessionUuid> {};
template <>
struct EventPayload<Event::IndividualAlphaReady>
    : detail::FilteredBy<IndividualAlphaEvent, &IndividualAlphaEvent::sessionUuid> {};
template <>
struct EventPayload<Event::IndividualBetaReady>
    : detail::FilteredBy<IndividualBetaEvent, &IndividualBetaEvent::sessionUuid> {};

template <Event E>
using PayloadOf = typename EventPayload<E>::Type;

}  // namespace kestrel::event
