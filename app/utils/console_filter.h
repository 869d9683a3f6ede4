#pragma once

// What the program's console shows. By default: warnings, errors and what the user must
// act on (a notice, set apart so that it stands out); the other lines (debug and info:
// the requests, the device's reports, the traces) go only to the console log file beside
// the other logs. The verbose switch brings every line back to the console.

#include <QString>
#include <QtGlobal>

namespace app {

// Where one message goes besides the console log file.
enum class ConsoleRoute { logFileOnly, shown, notice };

// The message category of what the user must act on.
inline constexpr const char* kNoticeCategory = "lumaro.notice";

// A notice goes on the console set apart; warnings and above are shown; the rest only
// when `verbose`.
ConsoleRoute consoleRoute(QtMsgType type, const char* category, bool verbose);

// The text the console shows for a message (without the line's end): a notice between two
// rules, every other message as it is.
QString consoleText(ConsoleRoute route, const QString& message);

// Makes every message of the process pass the filter: each goes, with its time and level,
// to `logFile` (made afresh, readable by the user only; the previous run's is kept as
// `logFile` + ".1") and, as consoleRoute says, to the standard error. A log file that
// cannot be written is said once on the standard error. Any thread.
void installConsoleFilter(bool verbose, const QString& logFile);

// Writes a notice: something the user must read or act on (under kNoticeCategory).
void notice(const QString& text);

}  // namespace app
