/*
 * Helpers shared by the calibration screens: finding the device session, making players, leaving
 * the calibration and building a scrolling column. The guarded runner turns an exception into a
 * log entry and a false result, and abandonCalibration relies on it to reach the main screen even
 * when the device cleanup fails.
 */
#include "app/screens/calibration/calibration_support.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>

#include "app/bloc/device/device_screen_bloc.h"
#include "app/gui/router.h"
#include "app/gui/widget_scope.h"
#include "app/screens/main/main_flow.h"
#include "app/utils/audio_player.h"
#include "my_logger/my_logger.h"

namespace calibration {

std::shared_ptr<DeviceScreenBloc> deviceBloc(const QWidget* context) {
  return maybeReadProvided<DeviceScreenBloc>(context);
}

// Returns a reference to the one stored maker, so assigning through it changes what later
// makePlayer calls produce, while players already made stay as they are.
PlayerMaker& playerMaker() {
  static PlayerMaker maker = [] { return std::shared_ptr<AudioPlayer>(makeAudioPlayer()); };
  return maker;
}

std::shared_ptr<AudioPlayer> makePlayer() { return playerMaker()(); }

void restartWithMainScreen() { main_flow::startWithMain(0); }

void abandonCalibration(const QWidget* context) {
  if (auto bloc = deviceBloc(context)) {
    // The steps share one guard: if one throws, those after it are skipped, yet the navigation
    // below still runs.
    guarded(QStringLiteral("abandonCalibration"), [&] {
      bloc->stopBaselineMeasure();
      bloc->isMonitoringStarted = false;
      bloc->isBaselineCalibrated = false;
      bloc->selectedDeviceIndex = -1;
      bloc->deleteDevices({});
    });
  }
  restartWithMainScreen();
}

QVBoxLayout* scrollingColumn(QWidget* screen, QVBoxLayout* column, int left, int top, int right, int bottom) {
  auto* scroll = new QScrollArea(screen);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setStyleSheet(QStringLiteral("background: transparent;"));
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(scroll);
  content->setAttribute(Qt::WA_TranslucentBackground);
  auto* inner = new QVBoxLayout(content);
  inner->setContentsMargins(left, top, right, bottom);
  // The content has its layout by now, which QScrollArea requires at this call, and from here on
  // the scroll area owns the content.
  scroll->setWidget(content);
  column->addWidget(scroll, 1);
  return inner;
}

bool guarded(const QString& method, const std::function<void()>& step) {
  try {
    step();
    return true;
  } catch (const std::exception& error) {
    my_logger::MyLogger::log(QStringLiteral("Calibration"), my_logger::DataLogType::ERRORS, method,
                             QString::fromStdString(error.what()), my_logger::LogLevel::ERROR);
  } catch (...) {
    // Catches what does not derive from std::exception and so carries no message to log.
    my_logger::MyLogger::log(QStringLiteral("Calibration"), my_logger::DataLogType::ERRORS, method,
                             QStringLiteral("unknown failure"), my_logger::LogLevel::ERROR);
  }
  return false;
}

}  // namespace calibration
