#include "host/host_main.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "host/arguments.h"
#include "host/close_requests.h"
#include "host/engine_window.h"
#include "host/module_view_controller.h"
#include "host/program_icon.h"
#include "host/qt_window_layer.h"
#include "host/window_control.h"

namespace lumaro::host {
namespace {

QtMessageHandler previous_handler = nullptr;
std::string program_name = "lumaro_bci";

// While the program starts, a fatal Qt error (no display, no platform plugin)
// means the window cannot be made: exit code 1 rather than an abort, with what the
// program needs in place of Qt's generic text (its warnings before it say why).
void StartingMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    std::fputs(NoDisplayText(program_name).c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(1);
  }
  if (previous_handler != nullptr) {
    previous_handler(type, context, text);
  }
}

// The arguments Qt has left once it took its own options.
std::vector<std::string> RemainingArguments(int argc, char** argv) { return GetArgumentsUtf8(argc, argv); }

}  // namespace

int RunHost(int argc, char** argv) {
  // Console: a Linux process inherits its parent's standard streams, so there
  // is nothing to attach to or open. COM has no counterpart; Qt needs no
  // apartment set-up.

  // Taken before Qt removes its own options, as the whole command line.
  std::vector<std::string> arguments = GetArgumentsUtf8(argc, argv);
  if (argc > 0) {
    program_name = std::filesystem::path(argv[0]).filename().string();
  }
  switch (RequestOf(arguments)) {
    case HostRequest::help: std::fputs(UsageText(program_name).c_str(), stdout); return 0;
    case HostRequest::version: std::printf("%s %s\n", kWindowTitle, kProgramVersion); return 0;
    case HostRequest::run: break;
  }

  previous_handler = qInstallMessageHandler(&StartingMessageHandler);
  QApplication application(argc, argv);
  if (const std::string option = UnknownOption(RemainingArguments(argc, argv)); !option.empty()) {
    std::fputs(UnknownOptionText(program_name, option).c_str(), stderr);
    return 2;
  }
  QApplication::setApplicationName(QString::fromUtf8(kWindowTitle));
  QApplication::setApplicationVersion(QString::fromUtf8(kProgramVersion));
  // The host window decides when the loop ends.
  QApplication::setQuitOnLastWindowClosed(false);

  // Wayland's application id and the start-up notice name the desktop entry.
  QGuiApplication::setDesktopFileName(QString::fromUtf8(kDesktopEntryName));

  EngineProject project = EngineProject::FromFolder("data", QCoreApplication::applicationDirPath().toStdString());
  // Every window of the program shows its icon (on X11 as _NET_WM_ICON).
  QApplication::setWindowIcon(ProgramIcon(project.assets_folder));
  project.entry_arguments = std::move(arguments);

  QtWindowLayer layer;
  WindowControl::Instance().Attach(layer);

  auto window = std::make_unique<EngineWindow>(layer, std::move(project), &ModuleViewController::Create);
  if (!window->Open(kWindowTitle, {10, 10}, {360, 740})) {
    window.reset();
    return 1;
  }
  qInstallMessageHandler(previous_handler);
  window->SetQuitWhenDestroyed(true);
  // SIGTERM, SIGINT, SIGQUIT and SIGHUP close the window as the user would.
  CloseRequests close_requests([&window] {
    if (QWidget* top_level = QtWindowLayer::ToWidget(window->handle())) {
      top_level->close();
    }
  });
  layer.RunMessageLoop();
  window.reset();
  return 0;
}

}  // namespace lumaro::host
