#pragma once

// The user's data after a stored login, a sign-in or a sign-up: one load with two entry
// points, the start screen's (a stored login at start-up, a sign-up finished on the
// registration screens above it) and the sign-in screen's.
//
// In a fixed order it loads the profile, the courses, the statistics, the tick sound,
// the session totals, the tracking settings and the fatigue slots, makes the user's
// language current (the profile's, else the system's), then loads the quick trainings,
// the playlists in that language and the tracking settings again. Only then does it hand
// the access token to the device session and make the main screen the only route, so
// that everything the main screen shows is built in the user's language.
//
// Every step has a time limit on the app scheduler, so a load always ends. A step that
// ends with an error, throws or passes its limit ends the load with `failed`; only the
// tick sound is not worth the sign-in: when it cannot be loaded, that is logged and the
// load goes on without it. When the screen that started the load (`origin`) has left
// the route stack before the load ends (a log-out or a restart started over), the routes
// and the device session are left alone. Without both stored tokens at the end nothing
// is opened. The holders are those of `origin`'s scope, read when the load starts.
// UI thread only.

#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

namespace api {
class TokenService;
}

struct UserDataLoadEnd {
  // The main screen is the only route.
  std::function<void()> opened = {};
  // The load ended without opening the main screen: the failed step and its error, or
  // two empty texts when a token was missing or `origin` had left the route stack.
  std::function<void(const QString& step, const QString& error)> failed = {};
};

// Time limits of the steps.
inline constexpr std::chrono::seconds kUserDataStepLimit{300};
inline constexpr std::chrono::seconds kTickSoundLimit{10};

// After a stored login: the main screen starts the device session's client itself.
// The tokens the main screen gets come from `tokens`; without it the load fails at that step.
void loadUserDataAtStartUp(QWidget* origin, std::shared_ptr<api::TokenService> tokens, const QString& systemLanguage,
                           UserDataLoadEnd end = {});
// After a sign-in or a sign-up: the load starts the client when it has not started yet,
// and after a sign-up the main screen offers the device onboarding.
void loadUserDataAfterSignIn(QWidget* origin, std::shared_ptr<api::TokenService> tokens, bool afterSignUp,
                             const QString& systemLanguage, UserDataLoadEnd end = {});

// The supported language of a locale name ("es_ES" gives "es"), else "en".
QString supportedLanguage(const QString& localeName);
