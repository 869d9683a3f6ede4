#pragma once

// The wrapper of a session's productivity metrics. UI thread only; its eleven
// notifications arrive inside the client's `update` and reach the handler slots with
// the wrapper's handle first and every record field copied out.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QString>

#include "app/bloc/device/kestrel_api.h"

class Session;

class NFBMetrics : public KestrelWrapper {
  struct Key {};

 public:
  explicit NFBMetrics(Key);
  ~NFBMetrics() override;
  // Creates the library object for the started session (log folder: logFolder()),
  // registers it and installs the eleven entries. Throws "Empty session nfbMetricsHandle" for an
  // empty session; an empty wrapper, unregistered, when the library makes none.
  static std::shared_ptr<NFBMetrics> create(const Session& session);
  // "logs" in the application's data folder, created when missing (a failure is logged
  // and the library is still asked).
  static QString logFolder();

  // Starts the productivity metrics; does nothing on an empty handle.
  void startCalibration();
  // Does nothing on an empty handle.
  void resetAccumulatedFatigue();
  // Throws "nfb metrics destroy Empty nfbMetricsHandle" on an empty handle.
  void destroy();

  std::int32_t* const noErrorCode = nullptr;
  std::int32_t* const errorCode;
  KestrelHandle nfbMetricsHandle = 0;

  using Windowed = std::function<void(KestrelHandle, double)>;
  Windowed onNfbMetrics1mChanged = [](KestrelHandle, double) {};
  Windowed onNfbMetrics5mChanged = [](KestrelHandle, double) {};
  Windowed onNfbMetrics15mChanged = [](KestrelHandle, double) {};
  Windowed onNfbMetrics30mChanged = [](KestrelHandle, double) {};
  Windowed onNfbMetrics60mChanged = [](KestrelHandle, double) {};
  // Fatigue, gravity, concentration, relaxation scores, accumulated fatigue, code.
  std::function<void(KestrelHandle, double, double, double, double, double, int)> onNfbMetricsProductivity =
      [](KestrelHandle, double, double, double, double, double, int) {};
  // IAF, IAPF, normalised alpha power, alpha begin, alpha end, relax point, stress point,
  // relaxation, fatigue, gravity, concentration baselines, code.
  std::function<void(KestrelHandle, double, double, double, double, double, int, int, double, double, double, double,
                     int)>
      onNfbIndividualUserIndexes =
          [](KestrelHandle, double, double, double, double, double, int, int, double, double, double, double, int) {};
  // One signed flag per channel, the count, the time in ms since 1970.
  std::function<void(KestrelHandle, const std::vector<int>&, std::int64_t, std::int64_t)> onNfbArtifacts =
      [](KestrelHandle, const std::vector<int>&, std::int64_t, std::int64_t) {};
  std::function<void(KestrelHandle, double, double)> onNfbTrainings = [](KestrelHandle, double, double) {};
  std::function<void(KestrelHandle)> onNfbBaselineCalibrated = [](KestrelHandle) {};
  // Gravity, productivity, fatigue, reverse fatigue, relaxation, concentration baselines.
  std::function<void(KestrelHandle, double, double, double, double, double, double)> onBaselinesForPomodoro =
      [](KestrelHandle, double, double, double, double, double, double) {};
};
