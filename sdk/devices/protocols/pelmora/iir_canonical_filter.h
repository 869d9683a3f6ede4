#pragma once

#include <cstdint>
#include <vector>

namespace TsDevice::Pelmora {

// A scalar filter that one sample stream feeds, one sample at a time. Filters
// carry no lock: one filter serves one stream on one thread at a time.
class ITFilter {
 public:
  virtual void prepare() = 0;
  // One step: the filtered value of the next input sample.
  virtual double filter(double x) = 0;
  // Forgets the coefficients; afterwards `filter` passes samples through.
  virtual void clear() = 0;
  // Rebuilds the filter from a coefficient text (a new `id` is drawn).
  virtual void load(const char* text) = 0;
  // Zeroes the delay line; coefficients and `id` stay.
  virtual void reset() = 0;
  virtual ~ITFilter() = default;
  virtual std::int32_t id() const = 0;
};

// A direct-form-II IIR filter, y = B(z)/A(z) x with a[0] taken as 1.
//
// Coefficient text: "Numerator" and "Denominator" (any letter case), each
// followed by optional white space and ':', then numbers separated by white
// space. A missing keyword gives no coefficients; a piece that is not a number
// counts as 0.0; nothing is reported.
class IIRCanonicalFilter final : public ITFilter {
 public:
  // Throws std::invalid_argument for a null text.
  explicit IIRCanonicalFilter(const char* text);
  IIRCanonicalFilter(const IIRCanonicalFilter&) = default;
  IIRCanonicalFilter& operator=(const IIRCanonicalFilter&) = default;

  void prepare() override {}
  // Allocates nothing. An empty delay line passes x through; order 0 gives
  // b[0]·x (x itself without a numerator).
  double filter(double x) override;
  void clear() override;
  void load(const char* text) override;
  void reset() override;
  ~IIRCanonicalFilter() override = default;
  std::int32_t id() const override { return id_; }

  std::uint16_t order() const { return order_; }
  const std::vector<double>& denominator() const { return denominator_; }
  const std::vector<double>& numerator() const { return numerator_; }
  const std::vector<double>& state() const { return state_; }

 private:
  std::int32_t id_ = 0;
  std::uint16_t order_ = 0;
  std::vector<double> denominator_;
  std::vector<double> numerator_;
  std::vector<double> state_;  // w[0] is the most recent; N + 1 values
};

// The low-pass filters of the resistance measurement: second-order Butterworth
// designs with their cut-off at 10 Hz for a sampling rate of 250, 500 and 1000 Hz.
extern const char* const kResistFilterText250Hz;
extern const char* const kResistFilterText500Hz;
extern const char* const kResistFilterText1000Hz;

// The text for an amplifier frequency code: 4 → 250 Hz, 5 → 500 Hz, 6 → 1000 Hz;
// nullptr for any other code.
const char* resistFilterText(std::uint8_t frequencyCode);

}  // namespace TsDevice::Pelmora
