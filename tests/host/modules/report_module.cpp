// A stand-in application module for the host's tests. It writes what it
// received to the file named by LUMARO_TEST_REPORT, sizes the window through
// the window-control facility as the application does, reports the result and
// closes the window.
#include <QApplication>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/app_module.h"

namespace {

// Set before anything else in lumaro_app_main, because ReportWindow and OnReady read the context
// through it with no null check. Only the pointer is kept, so the context has to stay valid until
// OnReady has run.
const LumaroHostContext* host = nullptr;

void Write(const std::string& text) {
  const char* path = std::getenv("LUMARO_TEST_REPORT");
  if (path == nullptr) {
    return;
  }
  // Append mode lets the start, ready and stop reports build up in one file. Opening and closing
  // it on each call puts every report on disk before the next step, so an early end of the program
  // loses none already written.
  if (std::FILE* file = std::fopen(path, "a")) {
    std::fputs(text.c_str(), file);
    std::fclose(file);
  }
}

// Turns Qt's logical size into device pixels, dropping any fraction: a width of 390 at a ratio of
// 1.5 is reported as 585.
std::string SizeText(const QWidget* widget) {
  const double ratio = widget->devicePixelRatioF();
  return std::to_string(static_cast<int>(widget->width() * ratio)) + "x" +
         std::to_string(static_cast<int>(widget->height() * ratio));
}

// The prefix keeps the two snapshots apart: "start" is taken while lumaro_app_main runs, "ready"
// after OnReady has applied its sizes and title.
void ReportWindow(const char* prefix) {
  auto* view = static_cast<QWidget*>(host->view);
  QWidget* window = view->window();
  const Qt::WindowFlags flags = window->windowFlags();
  std::string text;
  text += std::string(prefix) + "_size=" + SizeText(window) + "\n";
  text += std::string(prefix) + "_fixed=" + (window->minimumSize() == window->maximumSize() ? "1" : "0") + "\n";
  text += std::string(prefix) + "_title=" + window->windowTitle().toStdString() + "\n";
  text += std::string(prefix) + "_maximize=" + (flags.testFlag(Qt::WindowMaximizeButtonHint) ? "1" : "0") + "\n";
  text += std::string(prefix) + "_minimize=" + (flags.testFlag(Qt::WindowMinimizeButtonHint) ? "1" : "0") + "\n";
  text += std::string(prefix) + "_view_fills=" + (view->geometry() == window->rect() ? "1" : "0") + "\n";
  Write(text);
}

// The limits are set before the size, so the request for 700 meets a minimum of 750 already in
// force, and ready_size records what came of it. Closing comes last because ReportWindow still
// reads the window.
void OnReady(void*) {
  const LumaroWindowControl* control = host->window_control;
  control->set_minimum_size(control->context, 390, 750);
  control->set_maximum_size(control->context, 390, 860);
  control->set_size(control->context, 390, 700);  // below the minimum
  control->center(control->context);
  control->set_title(control->context, "Lumaro BCI 2.0.0");
  control->show(control->context);
  ReportWindow("ready");
  Write("version=" + QCoreApplication::applicationVersion().toStdString() + "\n");
  static_cast<QWidget*>(host->view)->window()->close();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int lumaro_app_main(const LumaroHostContext* context) {
  host = context;
  std::string text = "abi=" + std::to_string(context->abi_version) + "\n";
  text += "argument_count=" + std::to_string(context->argument_count) + "\n";
  for (size_t i = 0; i < context->argument_count; ++i) {
    text += "argument[" + std::to_string(i) + "]=" + context->arguments[i] + "\n";
  }
  const LumaroServiceRegistry* services = context->services;
  text += "services=";
  for (size_t i = 0; i < services->count(services->context); ++i) {
    text += std::string(i > 0 ? "," : "") + services->name_at(services->context, i);
  }
  text += "\n";
  // Writes 1 only when the service is found by name in the registry and the context also carries
  // the direct pointer; either one alone gives 0.
  text +=
      std::string("window_control_registered=") +
      (services->find(services->context, LUMARO_SERVICE_WINDOW_CONTROL) != nullptr && context->window_control != nullptr
           ? "1"
           : "0") +
      "\n";
  text += std::string("data_folder=") + context->data_folder + "\n";
  Write(text);
  ReportWindow("start");
  context->window_control->when_ready_to_show(context->window_control->context, &OnReady, nullptr);
  return 0;
}

extern "C" __attribute__((visibility("default"))) void lumaro_app_stop() { Write("stopped=1\n"); }
