/*
 * Routes the Qt messages of the process to a log file and, by level and category, to the standard
 * error. installConsoleFilter fills the shared Filter state and then registers filteredMessage,
 * which reads that state under its mutex for each message. The file stays open from then on.
 */
#include "app/utils/console_filter.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <sys/stat.h>

#include "app/utils/private_files.h"

// Info is the lowest level enabled by default here, which is the level notice() writes at.
Q_LOGGING_CATEGORY(lumaroNotice, app::kNoticeCategory, QtInfoMsg)

namespace app {
namespace {

struct Filter {
  std::mutex lock;
  bool verbose = false;
  std::FILE* logFile = nullptr;
};

Filter& filter() {
  static auto* instance = new Filter;  // never destroyed: messages may come while the process ends
  return *instance;
}

const char* levelName(QtMsgType type) {
  switch (type) {
    case QtDebugMsg: return "debug";
    case QtInfoMsg: return "info";
    case QtWarningMsg: return "warning";
    case QtCriticalMsg: return "critical";
    case QtFatalMsg: return "fatal";
  }
  return "info";
}

void filteredMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  Filter& state = filter();
  // Formatted before the lock is taken to keep the locked part short, so lines from different
  // threads may land slightly out of time order.
  const QByteArray logLine = (QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + QLatin1Char(' ') +
                              QLatin1String(levelName(type)) + QLatin1Char(' ') + message + QLatin1Char('\n'))
                                 .toUtf8();
  // Held across both writes so that lines of different threads do not mix. The mutex is not
  // recursive: code below must not log through Qt, or the thread would lock itself out.
  std::lock_guard guard(state.lock);
  const ConsoleRoute route = consoleRoute(type, context.category, state.verbose);
  if (state.logFile != nullptr) {
    std::fwrite(logLine.constData(), 1, static_cast<std::size_t>(logLine.size()), state.logFile);
    // Flushed line by line, because Qt ends the process after a fatal message's handler returns.
    std::fflush(state.logFile);
  }
  if (route != ConsoleRoute::logFileOnly) {
    const QByteArray shown = (consoleText(route, message) + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(shown.constData(), 1, static_cast<std::size_t>(shown.size()), stderr);
    std::fflush(stderr);
  }
}

}  // namespace

ConsoleRoute consoleRoute(QtMsgType type, const char* category, bool verbose) {
  // Tested before the level, so a notice is set apart whatever its level and even when not
  // verbose.
  if (category != nullptr && std::strcmp(category, kNoticeCategory) == 0) return ConsoleRoute::notice;
  if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) return ConsoleRoute::shown;
  return verbose ? ConsoleRoute::shown : ConsoleRoute::logFileOnly;
}

QString consoleText(ConsoleRoute route, const QString& message) {
  if (route != ConsoleRoute::notice) return message;
  const QString rule(72, QLatin1Char('='));
  return rule + QLatin1Char('\n') + message + QLatin1Char('\n') + rule;
}

void installConsoleFilter(bool verbose, const QString& logFile) {
  Filter& state = filter();
  {
    std::lock_guard guard(state.lock);
    state.verbose = verbose;
    // Once a file is open, a later call changes only the verbose switch and ignores its path.
    if (state.logFile == nullptr && !logFile.isEmpty()) {
      // The log folder is the user's alone, as the log store's is.
      app::makePrivateFolder(QFileInfo(logFile).absolutePath());
      // The previous run's log stays beside it, one run back.
      const QString previousRun = logFile + QStringLiteral(".1");
      // QFile::rename does not overwrite an existing file, so the older copy has to go first.
      QFile::remove(previousRun);
      QFile::rename(logFile, previousRun);
      // With mask 077 the file is created with mode 0600. The mask belongs to the whole process,
      // so it is put back right after the open.
      const mode_t mask = ::umask(077);
      state.logFile = std::fopen(QFile::encodeName(logFile).constData(), "w");
      // Saved at once, since later library calls may overwrite errno before it is printed.
      const int error = errno;
      ::umask(mask);
      if (state.logFile == nullptr) {
        std::fprintf(stderr, "The console log %s cannot be written (%s): only the console shows messages.\n",
                     QFile::encodeName(logFile).constData(), std::strerror(error));
      }
    }
  }
  // Registered last, so the first message handled already finds the switch and the file set.
  qInstallMessageHandler(&filteredMessage);
}

void notice(const QString& text) { qCInfo(lumaroNotice).noquote() << text; }

}  // namespace app
