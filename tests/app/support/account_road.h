#pragma once

// The account screens' road fixture: the real start sequence, container, backend client
// with its interceptors, token storage over an in-memory secret store, router, start and
// main screens and a real AuthCubit, against the fake backend over TLS. The other holders
// of the root view are the start-up tests' fakes unless a test puts its own in.

#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QSslCertificate>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "app/api/service/base_api_service.h"
#include "app/api/service/local_storage_service.h"
#include "app/api/service/token_service.h"
#include "app/component_library/bci_button.h"
#include "app/component_library/bci_footer_button.h"
#include "app/component_library/bci_pop_up.h"
#include "app/di/get_it.h"
#include "app/gui/widget_scope.h"
#include "app/screens/authorization/auth_screen_kit.h"
#include "app/screens/authorization/login_screen.h"
#include "app/screens/authorization/prompt_widget.h"
#include "app/screens/start_screens/start_screen.h"
#include "app/stand_ins/stand_ins.h"
#include "app/support/account_scripts.h"
#include "app/support/backend_fixture.h"
#include "app/support/captured_messages.h"
#include "app/support/my_logger_capture.h"
#include "app/support/scoped_language.h"
#include "app/support/start_fixture.h"
#include "app/utils/debug_trace.h"
#include "app/utils/time_uuid.h"

namespace lumaro::test {

// The process's standard output while it lives, kept in a file; handed on to the real
// output at the end, so nothing a failing test prints is lost.
class CapturedStdout {
 public:
  explicit CapturedStdout(std::filesystem::path file) : file_(std::move(file)) {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
  }
  ~CapturedStdout() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    std::fputs(text().toLocal8Bit().constData(), stdout);
  }
  CapturedStdout(const CapturedStdout&) = delete;
  CapturedStdout& operator=(const CapturedStdout&) = delete;

  QString text() const {
    std::fflush(stdout);
    QFile file(QString::fromStdString(file_.string()));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

 private:
  std::filesystem::path file_;
  int saved_ = -1;
};

// What the road needs beyond the start-up fixture; made before it and gone after it.
struct AccountWorld {
  TempDir outputFolder;
  CapturedStdout output{outputFolder / "stdout.txt"};
  CapturedMessages messages;
  CapturedLogs logs;
  QStringList trace;
  Subscription traceSink = app::addDebugTraceSink([this](const QString& line) { trace << line; });
  TestCertificateAuthority authority{"Accounts Road CA"};
  FakeBackend backend{authority};
  ScopedLanguage language{QStringLiteral("en")};
};

class AccountScreensRoad : protected AccountWorld, public StartFixture {
 protected:
  // What the account holder's connectivity check answers.
  bool online = true;

  // Starts the application with no stored login and waits for the start screen's buttons;
  // `adjust` changes the environment first.
  void startApp(const std::function<void(StartEnvironment&)>& adjust = {}) {
    StartEnvironment env = environment();
    env.dependencies.clientOptions.baseUrl = QString::fromStdString(backend.BaseUrl());
    env.dependencies.clientOptions.extraCaCertificates =
        QSslCertificate::fromPath(QString::fromStdString(authority.CaFile().string()));
    // The real holder over the container's backend client; the machine's interfaces do not
    // decide whether the loopback backend is reachable.
    env.holders.auth = [this] {
      return std::make_shared<AuthCubit>(
          AuthCubit::Dependencies{.api = getIt.get<BaseApiService>(),
                                  .tokens = getIt.get<api::TokenService>(),
                                  .storage = getIt.get<api::LocalStorageService>(),
                                  .isConnected = [this] { return online; },
                                  .newUuid = [] { return app::newTimeUuid(); },
                                  .keptOffline = keptInOfflineStore,
                                  .preferencesFile = getIt.get<QSettings>()->fileName()});
    };
    if (adjust) adjust(env);
    start(std::move(env));
    window.showFirstFrame();
    settle();
    auto* screen = waitForScreen<StartScreen>();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitFor([screen] { return screen->footer() && !screen->showsProgress(); }));
  }

  // Runs the event loop and the manual clock until `done` holds.
  bool waitFor(const std::function<bool()>& done) {
    return pumpUntil([&] {
      scheduler.advance(std::chrono::milliseconds(50));
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return done();
    });
  }
  template <typename Screen>
  Screen* waitForScreen() {
    Screen* found = nullptr;
    EXPECT_TRUE(waitFor([&] { return (found = qobject_cast<Screen*>(topScreen())) != nullptr; }))
        << "no " << Screen::staticMetaObject.className() << " on top of " << ::testing::PrintToString(routeNames());
    return found;
  }
  BciPopUpCard* waitForPopUp(const QString& message) {
    BciPopUpCard* card = nullptr;
    EXPECT_TRUE(waitFor([&] {
      QWidget* top = topScreen();
      card = top ? qobject_cast<BciPopUpCard*>(top) : nullptr;
      if (top && !card) card = top->findChild<BciPopUpCard*>();
      return card && card->message() == message;
    })) << "no pop-up "
        << message.toStdString() << " on top";
    return card;
  }
  void tap(QWidget* button) {
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    settle();
  }
  void next(AuthFooter* footer) {
    ASSERT_TRUE(footer->nextEnabled());
    tap(footer->footer()->primary());
  }
  void type(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    settle();
  }
  // Fills the one field of a screen's prompt form and goes on.
  template <typename Screen>
  void enter(Screen* screen, const QString& text) {
    type(screen->prompt()->controller(), text);
    next(screen->footer());
  }
  // Fills the two fields of a screen's prompt form and goes on.
  template <typename Screen>
  void fillIn(Screen* screen, const QString& first, const QString& second) {
    type(screen->prompt()->controller(), first);
    type(screen->prompt()->secondController(), second);
    next(screen->footer());
  }
  void signIn(LoginScreen* screen, const QString& email, const QString& password) { fillIn(screen, email, password); }
  std::string lastBody(const std::string& path) const {
    const auto requests = backend.Requests(path);
    return requests.empty() ? std::string() : requests.back().body;
  }
  // The device session holder of the root view (made now when it was not yet).
  std::shared_ptr<FakeDeviceScreenBloc> device() {
    return std::dynamic_pointer_cast<FakeDeviceScreenBloc>(readProvided<DeviceScreenBloc>(topScreen()));
  }
  // The main screen is the bottom route and the device session got the token `handOvers`
  // times (once by each load of the user's data that opened the main screen).
  bool reachedMainScreen(int handOvers) {
    return waitFor([this, handOvers] {
      const auto names = routeNames();
      return !names.empty() && names.front() == "MainScreen" &&
             std::count(holders.log.begin(), holders.log.end(), "setAccessToken") == handOvers;
    });
  }
  // No secret in the console, the Qt messages, the trace or the log store.
  void expectNoneOf(const QStringList& secrets) {
    QStringList everything = output.text().split(QLatin1Char('\n')) + messages.lines + trace + logs.lines;
    const auto stored = logs.provider().getAll();
    ASSERT_TRUE(stored.has_value());
    for (const auto& entry : *stored)
      if (entry.text) everything << *entry.text;
    ASSERT_GT(everything.size(), 10);
    for (const QString& line : everything)
      for (const QString& secret : secrets) EXPECT_FALSE(line.contains(secret)) << line.toStdString();
  }
};

}  // namespace lumaro::test
