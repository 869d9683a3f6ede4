/*
 * Clears what the signed-in user leaves in the stores, the caches and the holders. logOut runs its
 * service steps at once and passes the rest to clearCacheOnLogout as a callback, which resets the
 * holders and then reports completion. forgetPreviousUser does just that last reset, through the
 * same helper.
 */
#include "app/screens/menu/log_out.h"

#include <exception>
#include <utility>

#include "app/api/service/local_storage_service.h"
#include "app/bloc/auth/auth_cubit.h"
#include "app/bloc/chart/chart_screen_bloc.h"
#include "app/bloc/course/course_cubits.h"
#include "app/bloc/device/device_screen_bloc.h"
#include "app/bloc/statistics/statistics_cubit.h"
#include "app/gui/cache_clearing.h"
#include "app/gui/widget_scope.h"
#include "app/objectbox/local_repositories.h"
#include "app/screens/start_screens/start_flow.h"

namespace {

template <typename Step>
void guarded(const char* name, Step&& step) {
  runGuarded("Log-out", name, std::forward<Step>(step));
}

// Two separate guarded steps, so a failure in forgetting the profile still lets the statistics be
// reset. A null holder is skipped.
void resetHolders(const std::shared_ptr<AuthCubit>& auth, const std::shared_ptr<StatisticsCubit>& statistics) {
  guarded("forgetting the profile", [&] {
    if (auth) auth->forgetUser();
  });
  guarded("resetting the statistics", [&] {
    if (statistics) statistics->reset();
  });
}

}  // namespace

void forgetPreviousUser(const QWidget* context) {
  resetHolders(maybeReadProvided<AuthCubit>(context), maybeReadProvided<StatisticsCubit>(context));
}

void logOut(const QWidget* context, const LogOutServices& services, AsyncDone done) {
  // The holders are taken now: the clean-up rebuilds the root view below the menu.
  auto auth = maybeReadProvided<AuthCubit>(context);
  auto statistics = maybeReadProvided<StatisticsCubit>(context);
  auto chart = maybeReadProvided<ChartScreenBloc>(context);
  auto course = maybeReadProvided<CourseCubit>(context);
  auto device = maybeReadProvided<DeviceScreenBloc>(context);
  guarded("marking queued requests delivered", [&services] {
    if (services.otherRequests) services.otherRequests->deleteAllLocalRequest();
  });
  guarded("dropping the tokens", [&services] {
    if (services.storage) services.storage->logOut();
  });
  // Captures shared pointers by value, which keeps both holders alive until the caches are done,
  // and leaves out `context`, which may be gone by then. A failed clearing is logged and doesn't
  // stop the reset.
  auto finish = [auth, statistics, done](AsyncResult result) {
    if (!result) qWarning("Log-out: clearing the caches failed: %s", qPrintable(result.error()));
    resetHolders(auth, statistics);
    complete(done);
  };
  try {
    // An exception thrown here is turned into a failed result for the same callback, so the reset
    // and `done` still run.
    clearCacheOnLogout(chart, course, device, finish);
  } catch (const std::exception& error) {
    finish(std::unexpected(QString::fromUtf8(error.what())));
  } catch (...) {
    finish(std::unexpected(QStringLiteral("unknown failure")));
  }
}

void startOverAtStartScreen() { start_flow::startWithStart(); }
