#pragma once

// Keeps the display awake while the application runs. UI thread only.

#include <QObject>

#include "app/core/async_done.h"

class KeepAwake {
 public:
  virtual ~KeepAwake() = default;
  // Switches the keep-awake on; completes normally also where no service answers (a log
  // line says so).
  virtual void enable(AsyncDone done) = 0;
};

// The desktop's screen-saver inhibit call (org.freedesktop.ScreenSaver on the session
// bus); the inhibition lasts as long as the process.
class ScreenSaverInhibitor final : public QObject, public KeepAwake {
 public:
  void enable(AsyncDone done) override;
  bool inhibited() const { return cookie_ != 0; }

 private:
  quint32 cookie_ = 0;
};
