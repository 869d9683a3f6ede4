/*
 * Maps device, feedback, tracking, fatigue and session-state values to what screens and logs need:
 * localized titles, asset paths, instruction texts, enum names and yes/no answers. The functions
 * share no changing state and do not call one another, so each result depends on the arguments
 * alone. Two kinds of mapping are used. The switches accept values they do not name and return a
 * fallback, while the name tables are indexed by position and must keep the order of the enum or
 * variant they mirror.
 */
#include "app/bloc/device/device_screen_bloc.h"

#include "app/generated/l10n.h"

namespace DeviceTypeName {

QString title(BciDeviceType type, const S& texts) {
  switch (type) {
    case BciDeviceType::OrvaneBand: return texts.global_device_headband();
    case BciDeviceType::OrvaneHeadphones: return texts.global_device_headphone();
    // Fixed English text: unlike the two names above it does not come from `texts`, so it stays
    // the same in every language.
    default: return QStringLiteral("Unknown Device");
  }
}

QString bigImagePath(BciDeviceType type) {
  switch (type) {
    case BciDeviceType::OrvaneBand: return QStringLiteral("assets/image/headband.png");
    case BciDeviceType::OrvaneHeadphones: return QStringLiteral("assets/image/headphones.png");
    default: return QStringLiteral("assets/image/whiteCIrcle.png");
  }
}

QString miniImagePath(BciDeviceType type) {
  switch (type) {
    case BciDeviceType::OrvaneBand: return QStringLiteral("assets/image/band_mini.png");
    case BciDeviceType::OrvaneHeadphones: return QStringLiteral("assets/image/headphones_mini.png");
    // The same picture serves as the fallback in bigImagePath, so renaming the asset means
    // changing both places.
    default: return QStringLiteral("assets/image/whiteCIrcle.png");
  }
}

QString faqsConnectingInstructionsMarkdown(BciDeviceType type, const S& texts) {
  switch (type) {
    case BciDeviceType::OrvaneBand: return texts.faqs_headband_connecting_instruction();
    case BciDeviceType::OrvaneHeadphones: return texts.faqs_headphones_connecting_instruction();
    // A null QString, so isEmpty() tells a caller that there are no instructions for this type.
    default: return {};
  }
}

}  // namespace DeviceTypeName

namespace FeedbackDataTypeColor {

QString title(FeedbackDataType type, const S& texts) {
  switch (type) {
    case FeedbackDataType::alpha: return texts.full_reboot_chart_alpha();
    case FeedbackDataType::beta: return texts.full_reboot_chart_beta();
    case FeedbackDataType::theta: return texts.full_reboot_chart_theta();
  }
  return {};
}

}  // namespace FeedbackDataTypeColor

// The enumerator's numeric value is the index into the table, with no range check, so a new time
// frame needs its name added at the same position.
QString enumText(TimeFrame value) {
  static const char* const names[] = {"m1", "m5", "m15", "m30", "m60"};
  return QStringLiteral("TimeFrame.") + QLatin1String(names[static_cast<int>(value)]);
}

Reading trackingReading(TypeTracking type) {
  // Every type is named: a new one has to say which reading moves it.
  switch (type) {
    case TypeTracking::cognitive: return Reading::chart;
    case TypeTracking::calmness:
    case TypeTracking::focus:
    case TypeTracking::stress:
    case TypeTracking::anger:
    case TypeTracking::selfControl: return Reading::emotions;
    case TypeTracking::relaxation:
    case TypeTracking::concentration:
    case TypeTracking::fatigue:
    case TypeTracking::reverseFatigue:
    case TypeTracking::alfaGravity: return Reading::productivity;
    case TypeTracking::pulse: return Reading::heartRate;
  }
  // Reached only by a value that matches no case. Without a default label the compiler can still
  // warn when an enumerator is left out of the switch.
  return Reading::productivity;
}

QString enumText(AcFatigueState value) {
  static const char* const names[] = {"preparing", "littleTired", "tired", "veryTired", "resting"};
  return QStringLiteral("AcFatigueState.") + QLatin1String(names[static_cast<int>(value)]);
}

// Only the presence of the contact flags matters here; their contents are not read. With flags
// present, readings of 3,000,000, 4,000,000, 5,000,000 and 2,999,999 ohms count three lost
// channels and give false, and a fourth at the limit would give true. An empty resistance list
// gives false.
bool isLostResistance(const DeviceScreenState& state) {
  if (!state.contactFlags) return true;
  int lost = 0;
  for (const auto& resistance : state.resistances)
    if (resistance.ohms >= 3'000'000) ++lost;
  return lost > 3;
}

namespace {

// Merges several lambdas into one callable by inheriting from them and exposing each call
// operator, so std::visit picks the lambda whose parameter is the held kind.
template <typename... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};

}  // namespace

// There is no catch-all lambda, so a kind added to the variant without a lambda here fails to
// compile.
bool isDeviceReport(const DeviceScreenState& state) {
  // Every kind is named: a new kind has to be placed on one side.
  return std::visit(
      Overloaded{
          [](const DataResistanceScreenState&) { return true; }, [](const DeviceBatteryUpdatedState&) { return true; },
          [](const LoadingDeviceScreenState&) { return false; }, [](const SearchDeviceScreenState&) { return false; },
          [](const DataSearchDeviceScreenState&) { return false; }, [](const DeviceConnectionState&) { return false; },
          [](const DeviceConnectionReceivedState&) { return false; },
          [](const DeviceNotConnectedState&) { return false; }, [](const ErrorDeviceConnectionState&) { return false; },
          [](const DataNfbState&) { return false; }, [](const CalibrationFinished&) { return false; },
          [](const BaselinesReceived&) { return false; }},
      state.kind);
}

const char* kindName(const DeviceScreenState& state) {
  static constexpr const char* kNames[] = {"LoadingDeviceScreenState",      "SearchDeviceScreenState",
                                           "DataSearchDeviceScreenState",   "DeviceConnectionState",
                                           "DeviceConnectionReceivedState", "DeviceNotConnectedState",
                                           "ErrorDeviceConnectionState",    "DataResistanceScreenState",
                                           "DeviceBatteryUpdatedState",     "DataNfbState",
                                           "CalibrationFinished",           "BaselinesReceived"};
  // Checks the number of names, not their order: swapping two kinds in the variant still compiles
  // but mislabels both. DataNfbState, for example, is the tenth alternative, so index 9 has to
  // hold its name.
  static_assert(std::size(kNames) == std::variant_size_v<DeviceScreenKind>);
  return kNames[state.kind.index()];
}
