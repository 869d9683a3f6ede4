#pragma once

// The first route of the navigator. After its first frame it checks the stored login;
// while the check runs (and while the user's data load after a stored login) it shows
// the progress ring, otherwise the "Get Started" and "Login" buttons. After a stored
// login, and after a sign-up finished on the registration screens above it, it loads the
// user's data (user_data_load.h), which ends on the main screen; a sign-in's load is the
// sign-in screen's. A load that ends without opening the main screen brings the buttons
// back. A refused stored login signs the user out and opens the sign-in screen. Without a
// usable stored login it starts the device session's client without a token, so that
// the library finishes the sessions a kill ended; their uploads wait for the sign-in.
// UI thread only.

#include <QString>
#include <QWidget>

#include <memory>

#include "app/bloc/auth/auth_cubit.h"

class BciFooterButton;
class BciProgressIndicator;
class QLabel;
class QSettings;
class QVBoxLayout;
class ScreenFactory;
namespace api {
class TokenService;
}

// What the start screen reaches besides its holders: the preferences (for the hint when
// no backend address is set) and the tokens (dropped when the stored login is refused,
// handed to the user's data load); either may be empty.
struct StartScreenDependencies {
  std::shared_ptr<QSettings> preferences;
  std::shared_ptr<api::TokenService> tokens;
};

class StartScreen : public QWidget {
  Q_OBJECT

 public:
  explicit StartScreen(StartScreenDependencies dependencies, QWidget* parent = nullptr);
  // With the dependencies of start_flow::startScreenDependencies(), for the program's
  // start, which makes the first screen before any flow runs.
  explicit StartScreen(QWidget* parent = nullptr);

  // The language to fall back on: the system's when supported, else "en"; empty before
  // the first frame.
  const QString& systemLanguage() const { return systemLanguage_; }
  bool showsProgress() const;
  BciFooterButton* footer() const { return footer_; }
  // The hint shown when no backend address is set (how to run the demonstration); null
  // otherwise.
  QLabel* noBackendHint() const { return noBackendHint_; }
  // Said once per run, with the buttons, when no keyring keeps the sign-in across starts;
  // null otherwise.
  QLabel* noKeyringNotice() const { return noKeyringNotice_; }

  // The supported language of a locale name ("es_ES" gives "es"), else "en".
  static QString supportedLanguage(const QString& localeName);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void start();
  void render(const AuthStatePtr& state);
  void react(const AuthStatePtr& state);
  void _loadUserData(bool fromStoredLogin, bool afterSignUp);
  void _handleTokenError();
  void startLibraryWithoutUser();
  void showButtons(bool buttons);
  void showNoBackendHint();
  void showNoKeyringNotice();

  StartScreenDependencies dependencies_;
  QString systemLanguage_;
  std::shared_ptr<AuthCubit> _authCubit;
  QVBoxLayout* layout_ = nullptr;
  BciProgressIndicator* progress_ = nullptr;
  BciFooterButton* footer_ = nullptr;
  QLabel* noBackendHint_ = nullptr;
  QLabel* noKeyringNotice_ = nullptr;
  bool started_ = false;
};

// Registers "StartScreen" (no argument), the route that a log-out, an account deletion
// and an application restart start over with.
void registerStartScreens(ScreenFactory& factory);
