/*
 * Turns raw device reports into the values kept for the screens: channel order and contact flags
 * for resistances, an averaged level for the battery.
 */
#include "app/bloc/device/device_reports.h"

#include <utility>

void DeviceReports::addResistances(std::vector<Resistance> list, bool headband) {
  if (headband && list.size() >= 4) {
    std::swap(list[0], list[1]);
    std::swap(list[2], list[3]);
  }
  // Rebuilt after the swap, so flag i belongs to resistance i.
  electrodeContacts_.clear();
  for (const auto& entry : list) electrodeContacts_.push_back(entry.ohms > 0 && entry.ohms < 1'000'000);
  resistances_ = std::move(list);
}

bool DeviceReports::addBatterySample(int percent) {
  batterySamples_.push_back(percent);
  if (batteryLevel_ != 0 && batterySamples_.size() < kBatterySamples) return false;
  if (batteryLevel_ == 0) {
    batteryLevel_ = percent;
  } else {
    long long sum = 0;
    for (int sample : batterySamples_) sum += sample;
    // Integer division drops the fraction: 30 samples of 80 and one of 79 sum to 2479, and 2479 /
    // 31 gives 79.
    batteryLevel_ = static_cast<int>(sum / static_cast<long long>(batterySamples_.size()));
  }
  batterySamples_.clear();
  return true;
}

bool DeviceReports::takeLowBatteryNotice() {
  if (batteryLevel_ >= kLowBattery || lowBatteryNotified_) return false;
  lowBatteryNotified_ = true;
  return true;
}

void DeviceReports::clear() {
  devices_.clear();
  resistances_.clear();
  electrodeContacts_.clear();
  batteryLevel_ = 0;
  batterySamples_.clear();
}
