#pragma once

// The wrappers of a session's emotions and cardio classifiers. UI thread only; their
// notifications arrive inside the client's `update`.

#include <functional>
#include <memory>

#include "app/bloc/device/kestrel_api.h"

class Session;

// One emotions sample as the owner keeps it (the library's percentages divided by 100).
struct EmotionsData {
  double focus = 0;
  double calmness = 0;
  double tension = 0;
  double anger = 0;
  double selfControl = 0;
};

class NFBEmotions : public KestrelWrapper {
  struct Key {};

 public:
  explicit NFBEmotions(Key) {}
  // Throws "Empty session handle" for an empty session; an empty wrapper, unregistered,
  // when the library makes no classifier.
  static std::shared_ptr<NFBEmotions> create(const Session& session);

  // Throws "emotions initialize Empty handle" on an empty handle.
  void initialize();
  // Does nothing further on an empty handle.
  void startEmotionCalibration();
  // Throws "emotions destroy Empty handle" on an empty handle.
  void destroy();

  // Handle, focus, calmness, tension, anger, self-control.
  std::function<void(KestrelHandle, double, double, double, double, double)> onNfbEmotionsChanged =
      [](KestrelHandle, double, double, double, double, double) {};
  KestrelHandle handle = 0;
};

class CardioClassifier : public KestrelWrapper {
  struct Key {};

 public:
  explicit CardioClassifier(Key) {}
  // Creates and initializes the classifier, then registers it. Throws "Empty session
  // handle" for an empty session; an empty wrapper when the library makes none.
  static std::shared_ptr<CardioClassifier> create(const Session& session);
  // Never calls the library with an empty handle; raises nothing.
  void destroy();

  KestrelHandle handle = 0;
  // Heart rate, stress index, Kaplan index, artifacted.
  std::function<void(double, double, double, bool)> onCardioStateChanged = [](double, double, double, bool) {};
};
