#include "devices/transport/sim/demo_headsets.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "devices/transport/sim/headphones_emulator.h"

namespace TsDevice::BLE::Sim {

namespace {

constexpr double kEegRate = 250.0;  // Hz

// Both headsets read their signal at gain 6 over a 2.4 V reference.
constexpr double kVoltsPerCount = static_cast<double>(2.4f) / (8388607.0 * 6.0);

// A fixed pseudo-random phase in [0, 2 pi) for component `k` of channel `channel`.
double demoPhase(std::size_t channel, std::size_t k) {
  std::uint64_t x = (channel + 1) * 0x9E3779B97F4A7C15ULL ^ (k + 1) * 0xC2B2AE3D27D4EB4FULL;
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 29;
  return 2 * std::numbers::pi * static_cast<double>(x % 1'000'000) / 1'000'000.0;
}

// The background (components 1-40 Hz, 0.5 Hz apart, amplitudes falling as 1/f) repeats
// every 2 s, so one period per channel is kept: the emulator sends hundreds of samples
// a second, and 79 sines for each were most of its time.
constexpr std::size_t kBackgroundPeriod = 500;  // samples, 2 s at 250 Hz
constexpr std::size_t kKeptBackgrounds = 8;     // channels

double backgroundVolts(std::size_t channel, double t) {
  constexpr double kTwoPi = 2 * std::numbers::pi;
  double background = 0.0;
  for (std::size_t k = 2; k <= 80; ++k) {
    const double hz = 0.5 * static_cast<double>(k);
    background += 1.2e-6 / hz * std::sin(kTwoPi * hz * t + demoPhase(channel, k));
  }
  return background;
}

double background(std::size_t channel, std::uint64_t n) {
  using Period = std::array<double, kBackgroundPeriod>;
  static const std::array<Period, kKeptBackgrounds> kept = [] {
    std::array<Period, kKeptBackgrounds> out{};
    for (std::size_t c = 0; c < kKeptBackgrounds; ++c)
      for (std::size_t i = 0; i < kBackgroundPeriod; ++i)
        out[c][i] = backgroundVolts(c, static_cast<double>(i) / kEegRate);
    return out;
  }();
  if (channel < kKeptBackgrounds) return kept[channel][n % kBackgroundPeriod];
  return backgroundVolts(channel, static_cast<double>(n % kBackgroundPeriod) / kEegRate);
}

}  // namespace

double DemoEeg::focus(double t) {
  // Relaxed for the first 150 s (a calibration and the first screens see the
  // eyes-closed alpha), then one slow swell to full focus at 575 s and back,
  // smooth across the 1,000 s repetition.
  constexpr double kRelaxedSec = 150.0;
  constexpr double kCycleSec = 1000.0;
  const double u = std::fmod(t, kCycleSec);
  if (u < kRelaxedSec) return 0.0;
  return 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (u - kRelaxedSec) / (kCycleSec - kRelaxedSec));
}

std::optional<std::size_t> DemoEeg::lostContact(double t) {
  // Three times in 1,000 s an electrode loses its contact for 6 s, each time
  // another one.
  constexpr std::array<double, 3> kStarts{300.0, 640.0, 900.0};
  const double u = std::fmod(t, 1000.0);
  for (std::size_t i = 0; i < kStarts.size(); ++i)
    if (u >= kStarts[i] && u < kStarts[i] + kLostContactSec) return i;
  return std::nullopt;
}

double DemoEeg::volts(std::size_t channel, std::uint64_t n) const {
  // Whole periods of every component below fit in 1,000 s: the wave repeats
  // exactly then, and the time stays small enough for full double precision.
  const double t = static_cast<double>(n % 250'000) / kEegRate;
  const double weight = channel < alphaWeight.size() ? alphaWeight[channel] : 0.5;
  // Alpha spindles: the amplitude swells and fades over about 4 s, never below
  // half of its crest, with a slight drift of the frequency around 10 Hz.
  constexpr double kTwoPi = 2 * std::numbers::pi;
  const double envelope = 0.75 + 0.25 * std::sin(kTwoPi * 0.25 * t + demoPhase(channel, 100));
  const double drift = 0.8 * std::sin(kTwoPi * 0.1 * t);
  // The wearer's state: with focus the alpha rhythm gives way to beta, and a
  // little theta comes with the effort (concentration and fatigue follow).
  const double s = focus(t);
  const double alpha = kAlphaVolts * weight * envelope * (1.0 - kAlphaLoss * s) *
                       std::sin(kTwoPi * kAlphaHz * t + drift + demoPhase(channel, 101));
  const double theta = (2.5e-6 + 1.5e-6 * s) * std::sin(kTwoPi * 6.0 * t + demoPhase(channel, 102));
  const double beta = (1.5e-6 + kFocusBetaVolts * s) * (std::sin(kTwoPi * 21.0 * t + demoPhase(channel, 103)) +
                                                        0.8 * std::sin(kTwoPi * 17.0 * t + demoPhase(channel, 104)));
  // Background: components 1-40 Hz, 0.5 Hz apart, with amplitudes falling as 1/f.
  const double backgroundNow = background(channel, n);
  // A lost contact: the electrode floats and picks up swings far beyond any EEG,
  // also inside the 5-30 Hz the library analyses, and mains hum.
  double floating = 0.0;
  if (const auto lost = lostContact(t); lost && *lost % std::max<std::size_t>(alphaWeight.size(), 1) == channel)
    floating = 300e-6 * std::sin(kTwoPi * 1.3 * t) + 180e-6 * std::sin(kTwoPi * 7.0 * t) +
               120e-6 * std::sin(kTwoPi * 13.5 * t) + 80e-6 * std::sin(kTwoPi * 50.0 * t);
  return alpha + theta + beta + backgroundNow + floating;
}

std::int32_t DemoEeg::operator()(std::size_t channel, std::uint64_t n) const {
  return static_cast<std::int32_t>(std::lround(volts(channel, n) / voltsPerCount));
}

std::pair<std::uint32_t, std::uint32_t> DemoPpg::operator()(std::uint64_t n) const {
  constexpr double kTwoPi = 2 * std::numbers::pi;
  constexpr double kCount = 0.4 / 8388607.0;
  constexpr double kBreathHz = 0.25;
  constexpr double kSwing = 0.04;  // of the beat rate
  // Whole breaths and beats fit in 1,000 s, so the wave repeats without a jump.
  const double t = static_cast<double>(n % 100'000) / kRate;
  // Beats counted so far: the integral of a rate of (1 + swing sin) / interval.
  const double beats = (t + kSwing / (kTwoPi * kBreathHz) * (1.0 - std::cos(kTwoPi * kBreathHz * t))) / kMeanInterval;
  const double u = beats - std::floor(beats);  // where in its beat the sample lies
  const auto bump = [u](double at, double width) { return std::exp(-0.5 * std::pow((u - at) / width, 2)); };
  const double pulse = bump(0.3, 0.09) + 0.35 * bump(0.62, 0.1);
  const auto reading = [pulse](double level, double swing) {
    return static_cast<std::uint32_t>(std::lround((level + swing * pulse) / kCount));
  };
  return {reading(0.0025, 0.00012), reading(0.002, 0.0001)};
}

HeadsetConfig demoHeadbandConfig() {
  HeadsetConfig config;
  // The newest generation (model byte 5 and up): every stream, PPG included,
  // comes in the packet layouts the library's own EEG and PPG sources read.
  config.kind = HeadsetKind::SmartBand2;
  config.address = 0x00C0FFEE4101;
  config.name = u"Headband";
  config.familyMarker = 'P';
  config.modelByte = 5;
  config.advertisedSerial = 104101;
  config.serial = fmt::format("{:06}", config.advertisedSerial);
  config.modelNumber = "80.1";
  config.battery = 86;
  // Dry electrodes on the skin: a few hundred kilohms, O1 T3 T4 O2.
  config.ohms = {180'000, 240'000, 260'000, 200'000};
  // Raw channels O1, T3, T4, O2: the occipital ones carry the strongest alpha.
  config.eeg = DemoEeg{{1.0, 0.35, 0.35, 1.0}, kVoltsPerCount};
  config.ppg = DemoPpg{};
  config.ppgRate = static_cast<std::uint32_t>(DemoPpg::kRate);
  return config;
}

HeadsetConfig demoHeadphonesConfig() {
  HeadsetConfig config = headphonesConfig(HeadsetKind::Headphones2);
  config.address = 0x00C0FFEE4102;
  config.advertisedSerial = 104102;
  config.serial = fmt::format("{:06}", config.advertisedSerial);
  config.battery = 74;
  config.ohms = {220'000, 190'000, 210'000, 250'000};
  // Raw channels A1, C3, C4, A2: alpha reaches the central sites, the ear references see less of it.
  config.eeg = DemoEeg{{0.35, 1.0, 1.0, 0.35}, kVoltsPerCount};
  return config;
}

DemoHeadsets::DemoHeadsets(SimRadio& radio) {
  headsets_.push_back(std::make_unique<HeadsetEmulator>(radio, demoHeadbandConfig()));
  headsets_.push_back(std::make_unique<HeadsetEmulator>(radio, demoHeadphonesConfig()));
  advertiser_ = std::thread([this] { advertise(); });
}

DemoHeadsets::~DemoHeadsets() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wakeup_.notify_all();
  advertiser_.join();
}

void DemoHeadsets::advertise() {
  pthread_setname_np(pthread_self(), "SimAdvertiser");
  for (;;) {
    // A connected headset stops advertising, as the real ones do; it is heard
    // again once the link is gone.
    for (const auto& headset : headsets_) {
      if (!headset->peripheral()->linkUp()) headset->advertise();
    }
    // On the steady clock, not the queue clock: a test clock installed later
    // in the process may end while this thread still waits.
    std::unique_lock lock(mutex_);
    if (wakeup_.wait_for(lock, kAdvertisingInterval, [this] { return stopping_; })) return;
  }
}

SimRadio& demonstrationRadio() {
  // The radio is kept for the life of the process, as the chosen platform is:
  // transport objects may still use it while static objects are destroyed at
  // exit. The headsets are a static object made after the platform layer's
  // own, so their threads end at exit before the clock waits they use go;
  // their peripherals stay on the radio, answering nothing.
  static SimRadio* const radio = new SimRadio();
  static DemoHeadsets headsets(*radio);
  return *radio;
}

}  // namespace TsDevice::BLE::Sim
