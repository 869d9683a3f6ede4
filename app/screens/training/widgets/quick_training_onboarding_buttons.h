#pragma once

// The bottom bar of a quick training's onboarding screen: "Settings" and the start
// button side by side, and "Back" under them. The start button follows the device
// holder and the course run holder provided above the bar. UI thread only.

#include <QString>
#include <QWidget>

#include <functional>

#include "app/models/training/quick_training.h"

class BciButton;
class S;

// What the start button shows and whether it can be pressed.
struct StartButtonRule {
  enum class Label { start, chooseATune, unavailable, loading };
  Label label = Label::unavailable;
  bool enabled = false;
  bool operator==(const StartButtonRule&) const = default;
};
// D: a device object exists; B: the training relaxation baseline is not 0. The label is
// "Start" (or "Choose a tune" while the playlist is not ready) when B holds or the
// training is soon, else "Unavailable" without D and "Loading..." with it. Enabled only
// when D and B hold, the training is not soon and the playlist is ready.
StartButtonRule startButtonRule(bool hasDevice, bool hasBaseline, bool isSoon, bool isPlaylistReady);
QString startButtonText(StartButtonRule::Label label, const S& texts);

class QuickTrainingOnboardingButtons : public QWidget {
  Q_OBJECT

 public:
  struct Fields {
    std::function<void()> onSettings = {};
    std::function<void()> onStart = {};
    QuickTraining training = {};
    bool isPlaylistReady = false;
  };

  explicit QuickTrainingOnboardingButtons(Fields fields, QWidget* parent = nullptr);

  StartButtonRule rule() const { return rule_; }
  BciButton* settingsButton() const { return settings_; }
  BciButton* startButton() const { return start_; }
  BciButton* backButton() const { return back_; }

 private:
  void renderStart();

  Fields fields_;
  StartButtonRule rule_;
  QWidget* startSlot_ = nullptr;
  BciButton* settings_ = nullptr;
  BciButton* start_ = nullptr;
  BciButton* back_ = nullptr;
};
