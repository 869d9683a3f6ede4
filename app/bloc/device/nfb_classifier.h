#pragma once

// The wrappers of a session's neurofeedback classifier and individual calibrator.
// UI thread only; their notifications arrive inside the client's `update`.

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/bloc/device/kestrel_api.h"
#include "app/models/feedback_data_type.h"

class Session;

struct FeedbackData {
  FeedbackDataType type = FeedbackDataType::alpha;
  double value = 0;
};

enum class NFBCallResult { success, notInitialized, modelIsNotTrained, modelIsTrained, failedToSendData };
QString enumText(NFBCallResult value);
// The value at the library's result code; notInitialized for a code outside the enumeration.
NFBCallResult nfbCallResultAt(std::int32_t code);

class NFBClassifier : public KestrelWrapper {
  struct Key {};

 public:
  explicit NFBClassifier(Key) {}
  // Throws "Empty session handle" for an empty session; an empty wrapper, unregistered,
  // when the library makes none.
  static std::shared_ptr<NFBClassifier> create(const Session& session);

  // Throw "initialize Empty handle", "train Empty handle" on an empty handle.
  NFBCallResult initialize();
  NFBCallResult train();
  // Adds "alpha", "beta" and "theta"; throws "train Empty handle" on an empty handle.
  void addFeedbackFunction();
  // False on an empty handle, without a library call.
  bool isInitialized() const;
  // Throws "nfb destroy Empty handle" on an empty handle.
  void destroy();

  KestrelHandle handle = 0;
  std::function<void()> onNFBInitialized = [] {};
  std::function<void()> onNFBTrained = [] {};
  std::function<void(const QString&)> onNFBError = [](const QString&) {};
  // One value per added function, typed alpha, beta, theta in order. A sample with more
  // than three values is dropped.
  std::function<void(const std::vector<FeedbackData>&)> onUserStateUpdated = [](const std::vector<FeedbackData>&) {};
};

class Calibrator : public KestrelWrapper {
  struct Key {};

 public:
  explicit Calibrator(Key);
  ~Calibrator() override;
  // Registers the calibrator and installs its two entries; an empty handle registers
  // and installs nothing.
  static std::shared_ptr<Calibrator> create(KestrelHandle handle);

  // Each throws "session start Empty handle" on an empty handle.
  bool isCalibratorReady() const;
  bool isCalibrated() const;
  void startQuickCalibration();

  KestrelHandle handle = 0;
  std::int32_t* const errorCode;
  // Handle, the eight individual values (individual frequency, peak frequency, its
  // power, its suppression, bandwidth, normalised power, lower and upper frequency),
  // the reason, and whether the calibration failed. A failure has eight zeros; a
  // failure of another kind than the two known reasons comes as None with `failed` set.
  std::function<void(KestrelHandle, const std::array<double, 8>&, FailReason, bool failed)> onCalibrated =
      [](KestrelHandle, const std::array<double, 8>&, FailReason, bool) {};
};
