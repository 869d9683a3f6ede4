// A backend address that the client refuses (not https, or none set) is said as such at
// sign-in, in the user's language, instead of a missing internet connection. The real
// start sequence, container, backend client and AuthCubit; nothing is sent anywhere.
#include <gtest/gtest.h>

#include <QLabel>

#include <algorithm>

#include "app/generated/l10n.h"
#include "app/screens/authorization/login_screen.h"
#include "app/screens/start_screens/start_screen.h"
#include "app/support/account_road.h"

namespace lumaro::test {
namespace {

TEST_F(AccountScreensRoad, ASignInWithAnAddressThatIsNotHttpsSaysSoAndNotThatTheConnectionIsMissing) {
  struct Case {
    const char* address;
    QString (S::*reason)() const;
  };
  for (const Case& c :
       {Case{"http://127.0.0.1:9", &S::api_backendAddressDesc}, Case{"", &S::api_backendAddressMissingDesc}}) {
    SCOPED_TRACE(c.address);
    startApp([&c](StartEnvironment& env) {
      env.dependencies.clientOptions.baseUrl = QString::fromLatin1(c.address);
      env.dependencies.clientOptions.allowLoopbackHttp = false;
    });
    if (HasFatalFailure()) return;
    tap(qobject_cast<StartScreen*>(topScreen())->footer()->secondary());
    auto* login = waitForScreen<LoginScreen>();
    ASSERT_NE(login, nullptr);
    signIn(login, QStringLiteral("ana@example.org"), QStringLiteral("Sup3rSecret!"));
    auto* popUp = waitForPopUp(S::current().api_backendAddress());
    ASSERT_NE(popUp, nullptr);
    const auto state = readProvided<AuthCubit>(login)->state();
    ASSERT_EQ(state->status, AuthStatus::errorSignInAuth);
    EXPECT_EQ(authErrorEntry(state->errorRecord(), "reason"), (S::current().*c.reason)());
    const auto labels = popUp->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&c](const QLabel* label) {
      return label->text() == (S::current().*c.reason)();
    })) << "the pop-up says why the address is refused";
    EXPECT_TRUE(backend.Requests().empty());
    if (QString::fromLatin1(c.address).startsWith(QLatin1String("http:")))
      saveScreenshot(QStringLiteral("sign_in_refused_address"));

    delete root();
    getIt.resetForTesting();
  }
}

}  // namespace
}  // namespace lumaro::test
