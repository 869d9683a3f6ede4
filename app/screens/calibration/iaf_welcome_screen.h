#pragma once

// The individual alpha frequency presented: the value, its place on the 7 to 13 Hz scale,
// the personality type of its band with five comparison bars, and star confetti. Shown
// in a bottom sheet after the first successful calibration (without a value: the device
// session's IAF while monitoring runs) or from the statistics with a value. Close marks
// the introduction as seen the first time and then shows the instructions pop-up.
// Confetti bursts every 300 ms: five times with a value, until closed without one.
// UI thread only.

#include <QWidget>

#include <optional>

#include "app/core/subscription.h"
#include "app/models/network/profile_records.h"
#include "app/screens/calibration/iaf_welcome_logic.h"

class BciFooterButton;
class ConfettiLayer;
class QVBoxLayout;

class IAFWelcomeScreen : public QWidget {
  Q_OBJECT

 public:
  explicit IAFWelcomeScreen(std::optional<double> iafValue = std::nullopt, QWidget* parent = nullptr);
  ~IAFWelcomeScreen() override;

  // The value shown now: the given one, else the session's IAF while monitoring, else 0.
  double value() const;
  iaf::Band band() const { return iaf::bandOf(value()); }
  int burstCount() const { return _burstCount; }
  bool isCelebrating() const { return _celebrationTimer.active(); }
  const ConfettiLayer* confetti() const { return confetti_; }
  BciFooterButton* footer() const { return footer_; }
  // The texts of the content, top to bottom (empty without content).
  QStringList contentTexts() const;
  void close();
  void showWhatIsIaf();

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void redraw();
  QWidget* iafOnBoarding(double v);
  void celebrate();

  std::optional<double> iafValue_;
  int _burstCount = 0;
  Subscription _celebrationTimer;
  api::Onboarding userOnBoardingData;
  bool started_ = false;
  double shownValue_ = -1;

  QVBoxLayout* contentSlot_ = nullptr;
  QWidget* content_ = nullptr;
  ConfettiLayer* confetti_ = nullptr;
  BciFooterButton* footer_ = nullptr;
};
