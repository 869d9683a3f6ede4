#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "devices/transport/sim/headset_emulator.h"
#include "devices/transport/sim/sim_radio.h"

// The headsets of a demonstration without hardware: an emulated headband and
// second-generation headphones on a simulated radio, advertising as the real
// ones do (name, family marker, model byte, serial) while nobody is connected,
// and streaming a plausible EEG once a program starts the signal.
namespace TsDevice::BLE::Sim {

// The EEG the demonstration headsets send: per channel a waxing and waning
// alpha rhythm near 10 Hz over weaker theta and beta and a 1/f background, as
// from a wearer who sits still with the eyes closed. Stronger alpha on the
// channels that lie nearer the back of the head (`alphaWeight`). Raw converter
// counts at 250 Hz for a converter of `voltsPerCount`; the same (channel, n)
// always gives the same value.
struct DemoEeg {
  static constexpr double kAlphaHz = 10.0;
  static constexpr double kAlphaVolts = 14e-6;  // amplitude at the spindles' crest
  std::vector<double> alphaWeight;             // one per channel
  double voltsPerCount = 0.0;

  std::int32_t operator()(std::size_t channel, std::uint64_t n) const;
  // The wave in volts.
  double volts(std::size_t channel, std::uint64_t n) const;
};

// The two configurations, with the serial the Device Information reports equal
// to the one advertised (as the shipped headsets have it).
HeadsetConfig demoHeadbandConfig();
HeadsetConfig demoHeadphonesConfig();

class DemoHeadsets {
 public:
  // Time between two advertising rounds, on the steady clock.
  static constexpr std::chrono::milliseconds kAdvertisingInterval{200};

  // Puts both headsets on `radio` and starts advertising; `radio` outlives this.
  explicit DemoHeadsets(SimRadio& radio);
  // Stops advertising and the headsets' streams.
  ~DemoHeadsets();
  DemoHeadsets(const DemoHeadsets&) = delete;
  DemoHeadsets& operator=(const DemoHeadsets&) = delete;

  HeadsetEmulator& headband() { return *headsets_.at(0); }
  HeadsetEmulator& headphones() { return *headsets_.at(1); }

 private:
  void advertise();

  std::vector<std::unique_ptr<HeadsetEmulator>> headsets_;
  std::mutex mutex_;
  std::condition_variable wakeup_;
  bool stopping_ = false;
  std::thread advertiser_;
};

// The simulated radio with the demonstration headsets, made on first use and
// kept for the life of the process. Only the platform choice calls it; it is
// not processRadio(), which stays bare.
SimRadio& demonstrationRadio();

}  // namespace TsDevice::BLE::Sim
