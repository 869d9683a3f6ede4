#pragma once

#include <cstdint>
#include <utility>
#include <vector>

// The synthetic PPG of tests/fixtures/cardio/ppg.json (made by
// tools/make_cardio_fixtures.py): 120 s at 100 Hz with known beats.
namespace lumaro::test {

struct PPGFixture {
  int fs = 100;
  // The 24-bit codes a headset sends, one per sample.
  std::vector<std::int32_t> codes;
  // SciPy's band-passed form of the first 30 s (low-pass 3rd order at 0.05,
  // high-pass 3rd order at 0.012 of Nyquist).
  std::vector<double> filtered;
  // Times (s from the first sample) of the beats in the signal.
  std::vector<double> beats;
  // Where the absent pulse would have been.
  double missedBeat = 0.0;
  // The stretch in which the sensor reads 0, seconds.
  std::pair<double, double> flat;
  // 60 / mean of the intervals that end in the last 15 s of beats.
  double heartRate = 0.0;

  // A code in the PPG source's units (code × 0.4 / 8388607, as float).
  static float Value(std::int32_t code);
  std::vector<float> Values() const;
};

// Loads the fixture; fails the test (and returns an empty one) when it cannot.
const PPGFixture& LoadPPGFixture();

}  // namespace lumaro::test
