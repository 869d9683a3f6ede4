#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "devices/transport/sim/headset_emulator.h"
#include "devices/transport/sim/sim_radio.h"

// The headsets of a demonstration without hardware: an emulated headband and
// second-generation headphones on a simulated radio, advertising as the real
// ones do (name, family marker, model byte, serial) while nobody is connected,
// and once a program starts them streaming battery, resistance, a plausible EEG
// and, on the headband, motion and a pulse.
namespace TsDevice::BLE::Sim {

// The EEG the demonstration headsets send: per channel a waxing and waning
// alpha rhythm near 10 Hz over weaker theta and beta and a 1/f background, as
// from a wearer who sits still with the eyes closed. Stronger alpha on the
// channels that lie nearer the back of the head (`alphaWeight`). The wearer's
// state changes slowly, so that a demonstration shows every screen moving:
// relaxed for the first 150 s, then focusing and relaxing again over the rest
// of each 1,000 s (alpha gives way to beta and some theta); three times in
// 1,000 s one electrode loses its contact for 6 s. Raw converter counts at
// 250 Hz for a converter of `voltsPerCount`; the same (channel, n) always gives
// the same value, and the wave repeats after 1,000 s.
struct DemoEeg {
  static constexpr double kAlphaHz = 10.0;
  static constexpr double kAlphaVolts = 14e-6;     // amplitude at the spindles' crest
  static constexpr double kAlphaLoss = 0.45;       // of the alpha amplitude at full focus
  static constexpr double kFocusBetaVolts = 3e-6;  // added beta amplitude at full focus
  static constexpr double kLostContactSec = 6.0;
  std::vector<double> alphaWeight;  // one per channel
  double voltsPerCount = 0.0;

  // The focus at `t` seconds since the stream's start: 0 relaxed, 1 focused.
  static double focus(double t);
  // The electrode (by loss, 0, 1, 2; the channel is that modulo the channel
  // count) whose contact is lost at `t`; none most of the time.
  static std::optional<std::size_t> lostContact(double t);

  std::int32_t operator()(std::size_t channel, std::uint64_t n) const;
  // The wave in volts.
  double volts(std::size_t channel, std::uint64_t n) const;
};

// The pulse the demonstration headband's PPG sensor sends: about 75 beats a
// minute with a slow breathing swing of the interval, each beat a systolic
// peak and a smaller dicrotic wave over a steady level, as 24-bit readings at
// 100 Hz (the library reads the second; one count is 0.4 / 8388607).
struct DemoPpg {
  static constexpr double kRate = 100.0;        // Hz
  static constexpr double kMeanInterval = 0.8;  // s between beats
  std::pair<std::uint32_t, std::uint32_t> operator()(std::uint64_t n) const;
};

// The two configurations. The Device Information serial is the one advertised,
// as a real headset reports one serial in both places.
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
