#pragma once

// The productivity tab: a round timer with the play/stop button, the elapsed time of the
// phase, the instruction pill and a header with a help link. It drives ProdTimerBloc
// and follows ProductivityBloc, the device session and the backend client's network
// flag.
//
// Online (a device connected with its session) the page waits for the session's
// productivity baselines before it shows the timer; offline (no device, the backend
// says the offline mode is available) the timer runs on the backend's durations. The
// page opens anew each time its tab is selected (statistics asked again, the offline
// instructions, the onboarding and the calibration pop-up offered again) and closes when
// another tab is selected; the phases keep running in the timer holder meanwhile.
// UI thread only.

#include <QWidget>

#include <functional>
#include <memory>

#include "app/bloc/productivity/productivity_blocs.h"

class AuthCubit;
class BaseApiService;
class BciScaleTap;
class DeviceScreenBloc;
class QLabel;
class QPainter;
class QVBoxLayout;
class ScreenFactory;

// Seconds as "HH:mm:ss", each part at least two digits (360000 gives 100:00:00).
QString intToTimeLeft(int seconds);

// The rings' step counts: T steps, the first R of them drawn.
struct RingTotals {
  int total = 1;
  int remaining = 1;
  bool operator==(const RingTotals&) const = default;
};
// Offline: T the phase's length (restDuration in a rest, else workDuration) and R the
// seconds left; online T = R = 1. Both at least 1.
RingTotals ringTotals(const ProdTimerState& state, bool offlineMode, int workDuration, int restDuration);
// The white steps of the 24-step outer ring: (R × 24) ÷ T + 1.
int outerRingWhiteSteps(const RingTotals& totals);

// The inner ring: T steps on a circle, the first R (clockwise from the top) in 0xFF343738.
struct InnerRingPainter {
  static void paint(QPainter& painter, const QRectF& box, const RingTotals& totals);
};
// The outer ring: 24 steps, the first outerRingWhiteSteps white, the others 0xFF343738.
struct OuterRingPainter {
  static void paint(QPainter& painter, const QRectF& box, const RingTotals& totals);
};

// "Productivity" on the left, the help link ("?" and "Help") on the right.
class ProductivityHeader : public QWidget {
  Q_OBJECT

 public:
  ProductivityHeader(bool isConnected, std::function<void()> onHelp, QWidget* parent = nullptr);
  bool isConnected() const { return isConnected_; }
  void setConnected(bool value) { isConnected_ = value; }
  BciScaleTap* helpLink() const { return helpLink_; }

 private:
  bool isConnected_;
  BciScaleTap* helpLink_ = nullptr;
};

// The button in the timer's centre (the private button of the page, object name
// "_PlayStopButton"): during a rest the sleep icon that does nothing, during work the
// stop icon that offers to finish the day, otherwise the play icon that starts a work
// phase.
class PlayStopButton : public QWidget {
  Q_OBJECT

 public:
  PlayStopButton(std::shared_ptr<ProdTimerBloc> timer, std::shared_ptr<ProductivityBloc> productivity,
                 std::shared_ptr<DeviceScreenBloc> device, QWidget* parent = nullptr);
  void setState(const ProdTimerState& state);
  const ProdTimerState& state() const { return state_; }
  BciScaleTap* tap() const { return tap_; }

 private:
  void pressed();

  ProdTimerState state_;
  std::shared_ptr<ProdTimerBloc> timer_;
  std::shared_ptr<ProductivityBloc> productivity_;
  std::shared_ptr<DeviceScreenBloc> device_;
  BciScaleTap* tap_ = nullptr;
};

// The instruction pill (object name "_InsturctionWidget"): "PRESS TO START",
// "CONCENTRATION" or "BREAK" over a radial gradient of the state's colour; it fades in
// and slides up 20 when first shown.
class InsturctionWidget : public QWidget {
  Q_OBJECT

 public:
  explicit InsturctionWidget(std::shared_ptr<ProdTimerBloc> timer, QWidget* parent = nullptr);
  QString text() const;
  QColor gradientColor() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ProdTimerState state_;
  struct Entrance;
  std::shared_ptr<Entrance> entrance_;
};

// The timer block: the blurred background of the phase, the two rings, the button and
// the elapsed time.
class ProductivityTimerBlock : public QWidget {
  Q_OBJECT

 public:
  ProductivityTimerBlock(std::shared_ptr<ProdTimerBloc> timer, std::shared_ptr<ProductivityBloc> productivity,
                         std::shared_ptr<DeviceScreenBloc> device, std::function<bool()> offlineMode,
                         QWidget* parent = nullptr);
  RingTotals totals() const;
  QString elapsedText() const;
  PlayStopButton* button() const { return button_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void render(const ProdTimerState& state);
  QRectF ringBox() const;

  std::shared_ptr<ProdTimerBloc> timer_;
  std::shared_ptr<ProductivityBloc> productivity_;
  std::function<bool()> offlineMode_;
  ProdTimerState state_;
  PlayStopButton* button_ = nullptr;
  QLabel* elapsed_ = nullptr;
  struct Fades;
  std::shared_ptr<Fades> fades_;
};

class ProductivityPage : public QWidget {
  Q_OBJECT

 public:
  // `apiService` tells the page whether the backend is reachable.
  explicit ProductivityPage(std::shared_ptr<BaseApiService> apiService, QWidget* parent = nullptr);
  ~ProductivityPage() override;

  // What the page shows now.
  enum class View { nothing, networkOff, progress, calibrating, content };
  View view() const;
  ProductivityHeader* header() const;
  ProductivityTimerBlock* timerBlock() const;
  InsturctionWidget* instruction() const;
  bool isOpen() const { return open_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  class Content;
  void openPage();
  void closePage();
  void render();
  void _onNoConnectionChanged();
  void openOfflinePage();
  void openOnboarding(bool isHelpMode);
  void onHelp();
  bool isConnected() const;
  bool isCalibrated() const;

  std::shared_ptr<BaseApiService> apiService;
  bool _isNoConnection = false;
  int networkListener_ = 0;
  bool hooked_ = false;
  bool open_ = false;
  std::shared_ptr<DeviceScreenBloc> device_;
  std::shared_ptr<ProductivityBloc> productivity_;
  std::shared_ptr<ProdTimerBloc> timer_;
  std::shared_ptr<AuthCubit> auth_;
  QVBoxLayout* layout_ = nullptr;
  QWidget* frame_ = nullptr;
  QVBoxLayout* frameLayout_ = nullptr;
  QWidget* body_ = nullptr;
  View bodyView_ = View::nothing;
};

// Registers ProductivityPage, the Balance tab's page.
void registerProductivityScreens(ScreenFactory& factory);
