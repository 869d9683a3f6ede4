/*
 * Runs a chain of asynchronous steps and opens the main screen at its end. Both entry points call
 * load(), whose steps share one Loading record: the profile step fills it, and later steps take
 * the email, the language and the tokens from it, so the order of the list matters. limited()
 * wraps the steps that wait for an answer, so that an answer and a time limit cannot both advance
 * the chain. Before anything is opened, the ending checks that the starting screen still has its
 * route.
 */
#include "app/screens/start_screens/user_data_load.h"

#include <QDate>
#include <QLocale>
#include <QPointer>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/api/service/token_service.h"
#include "app/bloc/auth/auth_cubit.h"
#include "app/bloc/course/course_cubits.h"
#include "app/bloc/device/device_screen_bloc.h"
#include "app/bloc/playlist/playlist_cubit.h"
#include "app/bloc/statistics/statistics_cubit.h"
#include "app/bloc/tracking/tracking_settings_cubit.h"
#include "app/generated/l10n.h"
#include "app/gui/router.h"
#include "app/gui/router_navigator.h"
#include "app/gui/widget_scope.h"
#include "app/screens/main/main_flow.h"
#include "app/utils/async_steps.h"
#include "app/utils/debug_trace.h"
#include "app/utils/scheduler.h"

namespace {

// True while `screen`'s route is on its navigator's stack, on top or beneath others. A
// screen outside any navigator counts as on it; a deleted one does not.
bool onRouteStack(const QWidget* screen) {
  // A deleted screen arrives here as null, because the caller holds it in a QPointer.
  if (!screen) return false;
  const Navigator* navigator = Navigator::of(screen);
  if (!navigator) return true;
  // The id is looked for in the whole stack and not just on top: after a sign-up the start screen
  // lies beneath the registration screens and must still count.
  const std::uint64_t id = navigator->routeIdOf(screen);
  return std::ranges::any_of(navigator->stack().routes(), [id](const Route& route) { return route.id == id; });
}

// What one load keeps: the holders read at its start and what its steps found.
struct Loading {
  // Shared ownership keeps the holders alive for steps still waiting, even when the screen they
  // were read from is deleted.
  std::shared_ptr<AuthCubit> auth;
  std::shared_ptr<CourseCubit> course;
  std::shared_ptr<PlaylistCubit> playlist;
  std::shared_ptr<StatisticsCubit> statistics;
  std::shared_ptr<DeviceScreenBloc> device;
  std::shared_ptr<TrackingSettingsCubit> tracking;
  ProfileData profile;
  QString languageCode;
  // Both tokens stay empty until the setTrackingSettings step reads them; if either is still empty
  // at the end, the main screen is not opened.
  std::optional<QString> accessToken;
  std::optional<QString> refreshToken;
  // Empty until the profile step has succeeded, and also when the profile has no email. The steps
  // call it when they run, not when the list is built.
  QString email() const { return profile.email.value_or(QString()); }
};

enum class OnFailure { endLoad, goOn };

// `step` with a time limit on the app scheduler: whichever comes first, the step's own
// completion or the limit, ends it; the other is ignored. With `goOn` a failure is logged
// and the load continues.
AsyncStep limited(AsyncStep step, std::chrono::seconds limit, OnFailure onFailure = OnFailure::endLoad) {
  return {step.name, [name = step.name, run = std::move(step.run), limit, onFailure](AsyncDone done) {
            struct Ending {
              bool ended = false;
              Subscription timer;
            };
            // Shared by the timer's callback and the step's, which can come in either order and
            // after this function has returned.
            auto ending = std::make_shared<Ending>();
            auto finish = [ending, done, name, onFailure](AsyncResult result, bool byTimer) {
              // The first caller sets the flag and a later one leaves here, so done is not called
              // twice and a late answer cannot move the chain on again.
              if (std::exchange(ending->ended, true)) return;
              // The timer's own run releases it; cancelling it here would free the
              // callback that is running.
              if (!byTimer) ending->timer.cancel();
              // Turns a tolerated failure into success. If the tick sound gives no answer in 10 s,
              // the timer reports "no end within 10 s", that is logged, the result becomes a
              // success and the next step runs.
              if (!result && onFailure == OnFailure::goOn) {
                qWarning("Loading the user's data goes on without %s: %s", qUtf8Printable(name),
                         qUtf8Printable(result.error()));
                result = {};
              }
              done(std::move(result));
            };
            // The timer keeps the ending alive until it has run or the step completed.
            ending->timer = appScheduler().callAfter(limit, [finish, limit] {
              finish(std::unexpected(QStringLiteral("no end within %1 s").arg(limit.count())), true);
            });
            // Started after the timer is armed, so that a step completing at once finds a timer to
            // cancel.
            run([finish](AsyncResult result) { finish(std::move(result), false); });
          }};
}

void load(QWidget* origin, std::shared_ptr<api::TokenService> tokens, bool fromStoredLogin, bool afterSignUp,
          const QString& systemLanguage, UserDataLoadEnd end) {
  auto run = std::make_shared<Loading>();
  run->auth = readProvided<AuthCubit>(origin);
  run->course = readProvided<CourseCubit>(origin);
  run->playlist = readProvided<PlaylistCubit>(origin);
  run->statistics = readProvided<StatisticsCubit>(origin);
  run->device = readProvided<DeviceScreenBloc>(origin);
  run->tracking = readProvided<TrackingSettingsCubit>(origin);
  // Worked out once at the start, so a load that runs past midnight keeps the period it began
  // with.
  const auto period = StatisticsCubit::lastSevenDays(QDate::currentDate());
  const QString from = period.first, to = period.second;
  const QString fallbackLanguage = systemLanguage.isEmpty() ? QStringLiteral("en") : systemLanguage;
  const auto limit = kUserDataStepLimit;

  // The closures capture the record, not its values, so what an earlier step wrote is seen when a
  // later one runs. Moving a step before the one that fills its input would make it work with an
  // empty email or language.
  std::vector<AsyncStep> steps{
      limited({"profileView",
               [run](AsyncDone done) {
                 run->auth->profileView([run, done](std::expected<ProfileData, QString> profile) {
                   if (!profile) return done(std::unexpected(profile.error()));
                   // Written only on success; an error returns above and leaves the record's
                   // profile empty.
                   run->profile = *profile;
                   done({});
                 });
               }},
              limit),
      limited({"getCourses", [run](AsyncDone done) { run->course->getCourses(done); }}, limit),
      limited({"getLastIapfs", [run](AsyncDone done) { run->statistics->getLastIapfs(done); }}, limit),
      limited({"initPlayerMediaSources", [run](AsyncDone done) { run->device->initPlayerMediaSources(done); }},
              kTickSoundLimit, OnFailure::goOn),
      limited(
          {"getAvgIapfStats", [run, from, to](AsyncDone done) { run->statistics->getAvgIapfStats(from, to, done); }},
          limit),
      limited(
          {"getAvgIafStatsFromAllTime", [run](AsyncDone done) { run->statistics->getAvgIafStatsFromAllTime(done); }},
          limit),
      limited({"getSessionStatistics", [run](AsyncDone done) { run->auth->getSessionStatistics(done); }}, limit),
      limited({"getUserTrakingSettings",
               [run](AsyncDone done) { run->tracking->getUserTrakingSettings(run->email(), done); }},
              limit),
      limited({"getTodayFatigueStatisticsSlots",
               [run](AsyncDone done) { run->device->getTodayFatigueStatisticsSlots(done); }},
              limit),
      {"setTrackingSettings",
       [run, fallbackLanguage, tokens](AsyncDone done) {
         // Relies on the tracking settings step before it, whose result is read from the cubit's
         // state. This step has no time limit because it waits for nothing: done is called before
         // it returns.
         const TrackingSettingsState& settings = run->tracking->state();
         run->device->setTrackingSettings(settings.bufferCapacity, settings.acFatigueComparatorY);
         const auto& setting = run->profile.setting;
         // Each level of the profile's setting may be missing. With "es" in the profile and "de"
         // as the fallback the user gets "es"; without a profile language, "de".
         run->languageCode = setting && setting->onboarding && setting->onboarding->languageCode
                                 ? *setting->onboarding->languageCode
                                 : fallbackLanguage;
         S::load(intl::Locale::fromTag(run->languageCode));
         // Checked after the language has been loaded, so a load that fails here has already
         // switched the texts.
         if (!tokens) return done(std::unexpected(QStringLiteral("no token service")));
         run->accessToken = tokens->getAccessToken();
         run->refreshToken = tokens->getRefreshToken();
         done({});
       }},
      limited({"getQuitTrainings", [run](AsyncDone done) { run->course->getQuitTrainings(done); }}, limit),
      limited({"getPlaylists", [run](AsyncDone done) { run->playlist->getPlaylists(run->languageCode, done); }}, limit),
      limited({"getUserTrakingSettings",
               [run](AsyncDone done) { run->tracking->getUserTrakingSettings(run->email(), done); }},
              limit),
  };
  // Becomes null if the screen is deleted while the steps wait; a plain pointer would dangle by
  // the time the ending looks at it.
  QPointer<QWidget> self(origin);
  // Shared because both endings below need the one callback, which can be moved out of end only
  // once. It may be empty, so it is tested before each call.
  auto failed = std::make_shared<std::function<void(const QString&, const QString&)>>(std::move(end.failed));
  runSteps(std::move(steps),
           {.finished =
                [run, self, fromStoredLogin, afterSignUp, opened = std::move(end.opened), failed] {
                  // The empty texts tell the caller that no step failed, in contrast to the failed
                  // ending below.
                  auto notOpened = [failed] {
                    if (*failed) (*failed)(QString(), QString());
                  };
                  // The user moved on while the data loaded (a log-out or a restart
                  // started over): their routes and the device session stay as they are.
                  if (!onRouteStack(self)) {
                    app::debugTrace(QStringLiteral("The user's data loaded after its screen was left"));
                    return notOpened();
                  }
                  // Both tokens are required, although only the access token is used from here on.
                  if (!run->accessToken || !run->refreshToken) return notOpened();
                  // The device session gets its token before the main screen is made, so the main
                  // screen does not meet a session without one.
                  run->device->accessToken = *run->accessToken;
                  run->device->setAccessToken(run->accessToken);
                  // After a stored login the main screen starts the client.
                  if (!run->device->isClientStarted() && !fromStoredLogin)
                    run->device->initClientHandlersAndConnection(*run->accessToken);
                  // Takes the starting screen off the stack, so the route check has to come before
                  // it, and nothing after it uses that screen.
                  main_flow::startWithMain(0, afterSignUp);
                  if (opened) opened();
                },
            .failed =
                [failed](const QString& step, const QString& error) {
                  qWarning("Loading the user's data stopped at %s: %s", qUtf8Printable(step), qUtf8Printable(error));
                  if (*failed) (*failed)(step, error);
                }});
}

}  // namespace

// The fixed true makes load() leave a client that is not running to the main screen; the fixed
// false means no sign-up came before.
void loadUserDataAtStartUp(QWidget* origin, std::shared_ptr<api::TokenService> tokens, const QString& systemLanguage,
                           UserDataLoadEnd end) {
  load(origin, std::move(tokens), true, false, systemLanguage, std::move(end));
}

void loadUserDataAfterSignIn(QWidget* origin, std::shared_ptr<api::TokenService> tokens, bool afterSignUp,
                             const QString& systemLanguage, UserDataLoadEnd end) {
  load(origin, std::move(tokens), false, afterSignUp, systemLanguage, std::move(end));
}

// The test uses the parsed tag, the answer QLocale's own name up to the underscore. Plain "es" is
// completed with a country by QLocale and cut again, so it gives "es" just as "es_ES" does.
QString supportedLanguage(const QString& localeName) {
  const auto locale = intl::Locale::fromTag(localeName);
  return AppLocalizationDelegate::_isSupported(locale) ? QLocale(localeName).name().section(QLatin1Char('_'), 0, 0)
                                                       : QStringLiteral("en");
}
