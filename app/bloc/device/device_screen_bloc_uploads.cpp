// The periodic state upload, the accumulated-fatigue watch and the system tray of the
// device session. Minimal bodies: the uploads, the fatigue step and the tray come with
// their own work.

#include "app/bloc/device/kestrel_device_screen_bloc.h"

// ---- Periodic state upload and accumulated fatigue --------------------------------------

void KestrelDeviceScreenBloc::_setDBTimer() {}

void KestrelDeviceScreenBloc::_sendState2DB(int, int) {}

void KestrelDeviceScreenBloc::getTodayFatigueStatisticsSlots(AsyncDone done) { complete(done); }

void KestrelDeviceScreenBloc::onBaselineCalibrated(KestrelHandle) {}

void KestrelDeviceScreenBloc::resetFatigueScreen() {
  fatigueTimer.cancel();
  acFatigueStart.reset();
  acFatigueValue = 0;
  concentrationMedian = 0;
  acFatigueSamples.clear();
  concentrationSamples.clear();
}

void KestrelDeviceScreenBloc::updateAcFatigueState(AcFatigueState state) { acFatigueState = state; }

// ---- System tray ---------------------------------------------------------------------------

void KestrelDeviceScreenBloc::_initTray(AsyncDone done) { complete(done); }

void KestrelDeviceScreenBloc::_buildTrayMenu(AsyncDone done) { complete(done); }

void KestrelDeviceScreenBloc::_resetTray(AsyncDone done) {
  trayUpdateTimer.cancel();
  complete(done);
}

void KestrelDeviceScreenBloc::_initTrayUpdateTimer() {}
