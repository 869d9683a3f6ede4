/*
 * Starts the application as a list of named steps, each of which calls its `done` to let the next
 * one run. The steps share the environment and the version text through shared pointers, because
 * they may finish after appMain() has returned. Order matters: the container is filled before
 * services are taken from it, caches are cleared before the root widget is built, and the version
 * is read before the window gets its title. If a step fails, the window is still shown, with a
 * message in it, and the caller's `finished` receives that step's name.
 */
#include "app/app_main.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QVBoxLayout>

#include "app/api/service/local_storage_service.h"
#include "app/constants/asset_bundle.h"
#include "app/di/get_it.h"
#include "app/generated/l10n.h"
#include "app/my_app.h"
#include "app/screens/screen_registry.h"
#include "app/theme/design_units.h"
#include "app/utils/async_steps.h"
#include "app/utils/cache_clearing.h"
#include "app/utils/keep_awake.h"
#include "app/utils/local_notification.h"
#include "app/utils/screen_factory.h"
#include "my_logger/my_logger.h"
#include "my_logger/services/logs_configuration.h"

namespace {

void _initMyLoggerConfiguration() {
  // Taken by reference, so the shared configuration itself is changed before it is applied.
  auto& config = my_logger::LogsConfiguration::instance().config;
  config.timeFormat = QStringLiteral("dd/MM/yyyy HH:mm:ss");
  config.lineTemplate = QStringLiteral("{{time}} {{level}} {{message}}");
  my_logger::MyLogger::applyConfig(config);
}

// Step 14: the window's final geometry and title, then shown; once, after the first frame.
void whenReadyToShow(const LumaroWindowControl* control, const QString& version) {
  if (!control) return;
  struct Ready {
    const LumaroWindowControl* control;
    QByteArray title;
  };
  // On the heap because the callback may run after this function returns. The callback takes a
  // plain pointer and frees the object, so it must run at most once per registration.
  auto* ready = new Ready{control, (QStringLiteral("Lumaro BCI ") + version).toUtf8()};
  control->when_ready_to_show(
      control->context,
      [](void* user) {
        std::unique_ptr<Ready> ready(static_cast<Ready*>(user));
        const LumaroWindowControl* c = ready->control;
        // Equal minimum and maximum widths fix the width at 390, while the height can go from 750
        // to 860. Limits, size, position and title are set before show(), so the window does not
        // appear and then jump.
        c->set_minimum_size(c->context, 390, 750);
        c->set_maximum_size(c->context, 390, 860);
        c->set_size(c->context, 390, 750);
        c->center(c->context);
        c->set_title(c->context, ready->title.constData());
        c->show(c->context);
      },
      ready);
}

// What the window shows when start-up stopped.
void showStartFailure(QWidget* view) {
  if (!view) return;
  // Start-up can stop before the view has a localization scope, so one is installed here when none
  // is found.
  const S* texts = S::maybeOf(view);
  if (!texts) {
    AppLocalizationDelegate::installScope(view);
    texts = &S::of(view);
  }
  auto* message = new QLabel(texts->device_restricted_desc(), view);
  message->setObjectName(QStringLiteral("startFailure"));
  message->setWordWrap(true);
  message->setAlignment(Qt::AlignCenter);
  message->setContentsMargins(24, 24, 24, 24);
  // An existing layout is kept and the message is added after what it already holds.
  if (!view->layout()) new QVBoxLayout(view);
  view->layout()->addWidget(message);
}

}  // namespace

// All or nothing: an unreadable file, no certificate in it, or a single null one returns false
// before the default configuration is touched. On success the certificates are added to the
// existing CA list, and connections that take the default configuration afterwards use them.
bool addTrustedCertificate(const QString& pemPath) {
  QFile file(pemPath);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QList<QSslCertificate> certificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
  if (certificates.isEmpty()) return false;
  for (const auto& certificate : certificates)
    if (certificate.isNull()) return false;
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  configuration.addCaCertificates(certificates);
  QSslConfiguration::setDefaultConfiguration(configuration);
  return true;
}

QString applicationVersionText() {
  // Cuts the build part: "1.4.2+57" gives "1.4.2", and a text without "+" is returned whole.
  return QCoreApplication::applicationVersion().section(QLatin1Char('+'), 0, 0);
}

void appMain(StartEnvironment environment) {
  auto env = std::make_shared<StartEnvironment>(std::move(environment));
  // A container in the environment takes the place of the global one, and the steps below use this
  // pointer.
  ServiceContainer* container = env->container ? env->container : &getIt;
  if (env->kestrelDataFolder.empty()) env->kestrelDataFolder = kestrelDataFolder();
  // Empty until the "version" step fills it; the "window" step reads it afterwards.
  auto version = std::make_shared<QString>();

  std::vector<AsyncStep> steps{
      {"bindings", [](AsyncDone done) { done({}); }},
      {"logger",
       [](AsyncDone done) {
         _initMyLoggerConfiguration();
         done({});
       }},
      {"notifications",
       [env](AsyncDone done) {
         // Shared with the static instance, so the service outlives this step.
         auto service = std::make_shared<LocalNotificationService>(env->toasts);
         LocalNotificationService::setInstance(service);
         service->setup();  // not waited for
         done({});
       }},
      {"keepAwake", [env](AsyncDone done) { env->keepAwake->enable(std::move(done)); }},
      // Portrait orientations: a desktop window has none to ask for.
      {"orientation", [](AsyncDone done) { done({}); }},
      {"configureDependencies",
       [env, container](AsyncDone done) { initGetIt(*container, env->dependencies, std::move(done)); }},
      {"storeService", [container](AsyncDone done) { container->get<StoreService>()->init(std::move(done)); }},
      {"certificate",
       [](AsyncDone done) {
         // Guarded: a missing or unusable asset leaves the trust store as it was.
         try {
           addTrustedCertificate(AssetBundle::resolve(QString::fromLatin1(kCertificateAsset)));
         } catch (...) {
         }
         done({});
       }},
      {"toasts", [env](AsyncDone done) { env->toasts->setup(QStringLiteral("Lumaro BCI"), std::move(done)); }},
      {"clearCache",
       [env, container](AsyncDone done) {
         auto storage = container->get<api::LocalStorageService>();
         if (storage->needClearCache()) {
           clearCacheFromMain(env->kestrelDataFolder);
           // Set after the clearing, so a clearing that throws leaves the request in place for the
           // next start.
           storage->setCleanCache();
         }
         done({});
       }},
      {"sessionsDirectory",
       [](AsyncDone done) {
         // Done at each start, with no flag to hold it back as for the cache.
         clearSessionsDirectory(QString());
         done({});
       }},
      {"rootView",
       [env](AsyncDone done) {
         DesignUnits::follow(env->view);
         // Screens are registered before MyApp is created, so the factory is filled by the time
         // the app asks it for one.
         registerAppScreens(screenFactory());
         auto* layout = env->view->layout() ? env->view->layout() : new QVBoxLayout(env->view);
         layout->setContentsMargins(0, 0, 0, 0);
         // Parented to the view, which deletes it.
         layout->addWidget(new MyApp(env->holders, env->view));
         done({});
       }},
      {"version",
       [version](AsyncDone done) {
         *version = applicationVersionText();
         done({});
       }},
      {"window",
       [env, version](AsyncDone done) {
         whenReadyToShow(env->windowControl, *version);
         done({});
       }},
  };
  runSteps(std::move(steps),
           {.finished =
                [env] {
                  // An empty string tells the caller that start-up succeeded.
                  if (env->finished) env->finished(QString());
                },
            .failed =
                [env](const QString& step, const QString& error) {
                  qCritical("Start-up step %s failed: %s", qUtf8Printable(step), qUtf8Printable(error));
                  showStartFailure(env->view);
                  // The version is worked out again, since the shared text is still empty when an
                  // earlier step failed.
                  whenReadyToShow(env->windowControl, applicationVersionText());
                  if (env->finished) env->finished(step);
                }},
      env->view);
}
