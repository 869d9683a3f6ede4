#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <type_traits>

#include "app/utils/number_text.h"

namespace app {

// A rolling list of at most `capacity` numbers, oldest first.
// A capacity of 0 is raised to 1.
template <typename T>
requires std::is_arithmetic_v<T>
class LimitedList {
 public:
  explicit LimitedList(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

  // Drops the oldest value when the list is full, then appends the value.
  void add(T value) {
    if (items_.size() == capacity_) {
      items_.pop_front();
    }
    items_.push_back(value);
  }

  // Replaces the contents by `capacity` zeros.
  void fill() { items_.assign(capacity_, T{0}); }

  // The mean of the values accumulated as a real number in list order; 0 when empty.
  double average() const {
    if (items_.empty()) {
      return 0.0;
    }
    double sum = 0.0;
    for (const T value : items_) {
      sum += static_cast<double>(value);
    }
    return sum / static_cast<double>(items_.size());
  }

  void clear() { items_.clear(); }
  std::size_t length() const { return items_.size(); }
  std::size_t capacity() const { return capacity_; }
  const std::deque<T>& items() const { return items_; }

  // "[1.0, 2.5]" for reals, "[1, 2]" for integers.
  std::string toString() const {
    std::string text = "[";
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (i > 0) {
        text += ", ";
      }
      text += numberText(items_[i]);
    }
    return text + "]";
  }

 private:
  std::size_t capacity_;
  std::deque<T> items_;
};

}  // namespace app
