// The window-control facility over the host window, compiled into the host and
// handed to the application module as a C function table (app_module.h).
// It takes over the host window when the window is created and centres it on
// the work area of the screen under the pointer, keeping its size. Sizes are
// logical pixels; Qt scales them by the screen's DPI. UI thread only.
#pragma once

#include <QPointer>
#include <QSize>
#include <QWidget>
#include <optional>
#include <string>

#include "host/app_module.h"
#include "host/platform_services.h"
#include "host/plugin_registry.h"

namespace lumaro::host {

class QtWindowLayer;

class WindowControl final : public platform::WindowControlService {
 public:
  // The process's one facility.
  static WindowControl& Instance();
  // Publishes the facility as the window-control plugin's service.
  static void RegisterWith(PluginRegistrar& registrar);

  WindowControl();
  WindowControl(const WindowControl&) = delete;
  WindowControl& operator=(const WindowControl&) = delete;

  // Watches the layer for new host windows and takes each over.
  void Attach(QtWindowLayer& layer);
  void TakeOver(QWidget* window);

  // The same operations as a C function table (app_module.h).
  const LumaroWindowControl* table() const { return &table_; }
  QString implementation() const override { return QStringLiteral("host window"); }
  QWidget* window() const { return window_; }

  // Runs `callback` once, on a later turn of the event loop, when the window
  // has painted its first frame (at once if it is already on screen); never
  // when the window is gone by then.
  void WhenReadyToShow(std::function<void()> callback) override;
  // The window keeps its size within the limits from then on, whatever resizes it (a
  // move to a screen with another DPI, the window system); a window outside a new
  // limit is resized at once.
  void SetMinimumSize(QSize size) override;
  void SetMaximumSize(QSize size) override;
  // Clamped between the minimum and maximum sizes.
  void SetSize(QSize size) override;
  void Center() override;
  void SetTitle(const QString& title) override;
  void Show() override;
  void StartDragging() override;

 private:
  QSize Limited(QSize size) const;
  void EnforceLimits();

  QPointer<QWidget> window_;
  std::optional<QSize> minimum_;
  std::optional<QSize> maximum_;
  LumaroWindowControl table_{};
};

}  // namespace lumaro::host
