/*
 * Runs the application's start sequence over fakes and temporary folders. environment() wires the
 * fixture's members into a StartEnvironment, start() hands it to appMain and pumps events until
 * the finished callback reports, and settle() then alternates queued events with the manual clock.
 * The window-control table turns the host calls into text and holds ready callbacks until
 * showFirstFrame().
 */
#include "app/support/start_fixture.h"

#include <QCoreApplication>
#include <QDir>

#include "app/di/get_it.h"
#include "app/generated/l10n.h"
#include "app/gui/router.h"
#include "app/gui/router_navigator.h"
#include "app/support/backend_fixture.h"
#include "app/support/event_drain.h"
#include "app/support/gallery.h"
#include "app/utils/local_notification.h"

namespace lumaro::test {

namespace {
RecordingWindowControl& self(void* context) { return *static_cast<RecordingWindowControl*>(context); }
std::string size(const char* what, int32_t width, int32_t height) {
  return std::string(what) + " " + std::to_string(width) + "x" + std::to_string(height);
}
}  // namespace

RecordingWindowControl::RecordingWindowControl() {
  // The table holds plain function pointers, so the lambdas cannot capture; each finds its
  // recorder through this context. The address must stay valid, which is why the class is not
  // copyable.
  table_.context = this;
  table_.when_ready_to_show = [](void* c, void (*callback)(void*), void* user) {
    self(c).ready_.emplace_back(callback, user);
  };
  table_.set_minimum_size = [](void* c, int32_t w, int32_t h) { self(c).calls.push_back(size("minimumSize", w, h)); };
  table_.set_maximum_size = [](void* c, int32_t w, int32_t h) { self(c).calls.push_back(size("maximumSize", w, h)); };
  table_.set_size = [](void* c, int32_t w, int32_t h) { self(c).calls.push_back(size("size", w, h)); };
  table_.center = [](void* c) { self(c).calls.push_back("center"); };
  table_.set_title = [](void* c, const char* title) { self(c).calls.push_back(std::string("title ") + title); };
  table_.show = [](void* c) { self(c).calls.push_back("show"); };
  table_.start_dragging = [](void* c) { self(c).calls.push_back("startDragging"); };
}

void RecordingWindowControl::showFirstFrame() {
  // The list is emptied before the callbacks run, so each runs once, a second call finds nothing
  // to repeat, and a callback that registers another does not alter the list being walked.
  for (auto [callback, user] : std::exchange(ready_, {})) callback(user);
}

StartFixture::StartFixture() {
  // Starts from an empty container, whatever was registered before the fixture.
  getIt.resetForTesting();
  QCoreApplication::setApplicationVersion(QStringLiteral("2.0.0+172"));
  preferences =
      std::make_shared<QSettings>(QString::fromStdString((folder / "preferences.ini").string()), QSettings::IniFormat);
  kestrelFolder = folder / "Kestrel Data";
  std::filesystem::create_directories(kestrelFolder);
  view.resize(390, 750);
  view.show();
}

StartFixture::~StartFixture() {
  for (QObject* child : view.children()) delete child;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  appRouter.setNavigatorKey(nullptr);
  LocalNotificationService::setInstance(nullptr);
  getIt.resetForTesting();
}

StartEnvironment StartFixture::environment() {
  StartEnvironment env;
  env.view = &view;
  // The environment borrows the window, its control table and `this`, so it must not be used after
  // the fixture is gone.
  env.windowControl = window.table();
  env.toasts = toasts;
  env.keepAwake = keepAwake;
  // These three are handed out as the same object on each call, so a second start in one test sees
  // what the first stored. The store service and the repositories below are made anew per call.
  auto prefs = preferences;
  auto store = secrets;
  auto network = connectivity;
  env.dependencies.preferences = [prefs] { return prefs; };
  env.dependencies.secrets = [store] { return store; };
  env.dependencies.store = [] { return std::make_shared<FakeStoreService>(); };
  env.dependencies.stateRepository = [] { return std::make_shared<InMemoryStateRepository>(); };
  env.dependencies.nfbRepository = [] { return std::make_shared<InMemoryNfbRepository>(); };
  env.dependencies.otherRequestRepository = [] { return std::make_shared<InMemoryOtherRequestRepository>(); };
  env.dependencies.sessionRepository = [] { return std::make_shared<InMemorySessionRepository>(); };
  env.dependencies.connectivity = [network] { return network; };
  env.kestrelDataFolder = kestrelFolder;
  env.holders = holders.makers();
  env.finished = [this](const QString& failed) { finished = failed; };
  return env;
}

void StartFixture::start(StartEnvironment env) {
  // Clears the result of an earlier start; otherwise the wait below would end at once.
  finished.reset();
  appMain(std::move(env));
  // Waits for a value of any kind: an empty name means success and a step's name means failure, so
  // a failed start also ends the wait. On a timeout the test is marked failed but still goes on to
  // settle().
  EXPECT_TRUE(pumpUntil([this] { return finished.has_value(); })) << "the start sequence did not end";
  settle();
}

void StartFixture::settle() {
  // The queued steps of a loading run to their end before the clock moves, whatever the
  // machine's load: a chain of single shots needs as many passes as it has links.
  for (int round = 0; round < 5; ++round) {
    drainEvents();
    // Each step may fire timers that queue new events, which the next round drains. Five rounds
    // move the clock five seconds in all.
    scheduler.advance(std::chrono::seconds(1));
  }
  // Delivers what the last clock step queued.
  drainEvents();
}

MyApp* StartFixture::root() const { return view.findChild<MyApp*>(); }

std::vector<std::string> StartFixture::routeNames() const {
  std::vector<std::string> names;
  // Before a root view exists the list is empty, so a test can check a start that never built one.
  if (!root()) return names;
  // Unlike the router fixture's list, overlays are not told apart by kind: a route without a name
  // gives "-".
  for (const Route& route : root()->navigator()->stack().routes())
    names.push_back(route.spec.name ? route.spec.name->toStdString() : "-");
  return names;
}

QWidget* StartFixture::topScreen() const {
  // Needs a root view, so call it only after a start that built one; an empty stack gives null.
  const auto& routes = root()->navigator()->stack().routes();
  return routes.empty() ? nullptr : root()->navigator()->contentOf(routes.back().id);
}

void StartFixture::storeTokens() {
  // Goes into the secret store that environment() shares, so call this before start() for a
  // signed-in launch.
  secrets->write(QStringLiteral("ACCESS_TOKEN"), QStringLiteral("stored-access"));
  secrets->write(QStringLiteral("REFRESH_TOKEN"), QStringLiteral("stored-refresh"));
}

void StartFixture::saveScreenshot(const QString& name) {
  // The window keeps the gallery size afterwards, so later layout checks in the same test see that
  // size.
  view.resize(kGallerySize);
  captureGalleryPage(QStringLiteral("startup"), name, view, &scheduler);
}

}  // namespace lumaro::test
