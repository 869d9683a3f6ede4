// A backend address that the client refuses (not https, or none set) is said as such at
// sign-in, in the user's language, instead of a missing internet connection. The real
// start sequence, container, backend client and AuthCubit; nothing is sent anywhere.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QSettings>
#include <QTextDocumentFragment>

#include <algorithm>

#include "app/api/service/api_module.h"
#include "app/generated/l10n.h"
#include "app/screens/authorization/login_screen.h"
#include "app/screens/start_screens/start_screen.h"
#include "app/support/account_road.h"

namespace lumaro::test {
namespace {

TEST_F(AccountScreensRoad, ASignInWithAnAddressThatIsNotHttpsSaysSoAndNotThatTheConnectionIsMissing) {
  struct Case {
    const char* address;
    QString (S::*title)() const;
    QString (S::*reason)() const;
  };
  for (const Case& c : {Case{"http://127.0.0.1:9", &S::api_backendAddress, &S::api_backendAddressDesc},
                        Case{"", &S::api_backendAddressMissing, &S::api_backendAddressMissingDesc}}) {
    SCOPED_TRACE(c.address);
    // The preference the start screen reads, as the client's address came from it.
    preferences->setValue(QString::fromLatin1(api::kBackendBaseUrlKey), QString::fromLatin1(c.address));
    startApp([&c](StartEnvironment& env) {
      env.dependencies.clientOptions.baseUrl = QString::fromLatin1(c.address);
      env.dependencies.clientOptions.allowLoopbackHttp = false;
    });
    if (HasFatalFailure()) return;
    auto* start = qobject_cast<StartScreen*>(topScreen());
    ASSERT_NE(start, nullptr);
    // Only without any address does the start screen say where it is set: the preferences
    // file, by its place on this computer, and no source tree's command.
    const bool missing = QString::fromLatin1(c.address).isEmpty();
    ASSERT_EQ(start->noBackendHint() != nullptr, missing);
    if (missing) {
      EXPECT_TRUE(start->noBackendHint()->isVisibleTo(start));
      // The text as read, without the marks that keep the command on one line.
      const QString shown = QTextDocumentFragment::fromHtml(start->noBackendHint()->text())
                                .toPlainText()
                                .remove(QChar(0x2060))
                                .replace(QChar(0x00A0), QLatin1Char(' '));
      EXPECT_EQ(shown,
                S::current().start_noBackend() + QLatin1Char('\n') + QDir::toNativeSeparators(preferences->fileName()));
      EXPECT_TRUE(shown.contains(QLatin1String("BACKEND_BASE_URL")));
      EXPECT_FALSE(shown.contains(QLatin1String("run.sh"))) << shown.toStdString();
      saveScreenshot(QStringLiteral("start_without_backend_address"));
    }
    tap(start->footer()->secondary());
    auto* login = waitForScreen<LoginScreen>();
    ASSERT_NE(login, nullptr);
    signIn(login, QStringLiteral("ana@example.org"), QStringLiteral("Sup3rSecret!"));
    auto* popUp = waitForPopUp((S::current().*c.title)());
    ASSERT_NE(popUp, nullptr);
    const auto state = readProvided<AuthCubit>(login)->state();
    ASSERT_EQ(state->status, AuthStatus::errorSignInAuth);
    const QString reason = authErrorEntry(state->errorRecord(), "reason").value_or(QString());
    EXPECT_TRUE(reason.startsWith((S::current().*c.reason)())) << reason.toStdString();
    EXPECT_FALSE(reason.contains(QLatin1String("run.sh"))) << reason.toStdString();
    if (missing) {
      EXPECT_TRUE(reason.endsWith(api::shownPreferencesFile(getIt.get<QSettings>()->fileName(), QDir::homePath())))
          << reason.toStdString();
    }
    const auto labels = popUp->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&reason](const QLabel* label) {
      // As read, without the marks that keep a command or a path on one line.
      return QString(label->text()).remove(QChar(0x2060)).replace(QChar(0x00A0), QLatin1Char(' ')) == reason;
    })) << "the pop-up says why the address is refused";
    EXPECT_TRUE(backend.Requests().empty());
    if (QString::fromLatin1(c.address).startsWith(QLatin1String("http:")))
      saveScreenshot(QStringLiteral("sign_in_refused_address"));
    else
      saveScreenshot(QStringLiteral("sign_in_missing_address"));

    delete root();
    getIt.resetForTesting();
  }
}

}  // namespace
}  // namespace lumaro::test
