/*
 * Checks which console route a log message takes from its type, its category and the verbose flag,
 * and what text a routed line then gets.
 */
#include "app/utils/console_filter.h"

#include <gtest/gtest.h>

namespace lumaro::test {
namespace {

TEST(ConsoleFilter, ShowsWarningsErrorsAndNoticesAndTheRestOnlyWhenVerbose) {
  using app::ConsoleRoute;
  struct Case {
    QtMsgType type;
    const char* category;
    bool verbose;
    ConsoleRoute expected;
  };
  // The notice category decides before the verbose flag does: the same info message is a notice
  // with verbose off and on. Warnings and worse are shown without verbose, whatever their
  // category. The last row has no category at all and must be handled like an ordinary info
  // message.
  const Case cases[] = {
      {QtDebugMsg, "default", false, ConsoleRoute::logFileOnly},
      {QtInfoMsg, "default", false, ConsoleRoute::logFileOnly},
      {QtDebugMsg, "lumaro.trace", false, ConsoleRoute::logFileOnly},
      {QtWarningMsg, "default", false, ConsoleRoute::shown},
      {QtCriticalMsg, "qt.network.ssl", false, ConsoleRoute::shown},
      {QtFatalMsg, "default", false, ConsoleRoute::shown},
      {QtInfoMsg, app::kNoticeCategory, false, ConsoleRoute::notice},
      {QtDebugMsg, "default", true, ConsoleRoute::shown},
      {QtInfoMsg, "default", true, ConsoleRoute::shown},
      {QtInfoMsg, app::kNoticeCategory, true, ConsoleRoute::notice},
      {QtInfoMsg, nullptr, false, ConsoleRoute::logFileOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << (c.category ? c.category : "(none)") << " " << c.verbose);
    EXPECT_EQ(app::consoleRoute(c.type, c.category, c.verbose), c.expected);
  }
}

TEST(ConsoleFilter, SetsANoticeApartAndLeavesOtherLinesAsTheyAre) {
  const QString notice = app::consoleText(app::ConsoleRoute::notice, QStringLiteral("Sign in with the ready account"));
  // A notice is its text between two equal rules, so the split gives exactly three parts; a line
  // break after the second rule would give a fourth.
  const QStringList lines = notice.split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 3) << notice.toStdString();
  EXPECT_EQ(lines[1], QStringLiteral("Sign in with the ready account"));
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("====")) && lines[0] == lines[2]) << notice.toStdString();
  EXPECT_EQ(app::consoleText(app::ConsoleRoute::shown, QStringLiteral("a warning")), QStringLiteral("a warning"));
}

}  // namespace
}  // namespace lumaro::test
