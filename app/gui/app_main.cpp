#include "app/gui/app_main.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QVBoxLayout>

#include "app/api/service/local_storage_service.h"
#include "app/constants/asset_bundle.h"
#include "app/di/get_it.h"
#include "app/generated/l10n.h"
#include "app/gui/cache_clearing.h"
#include "app/gui/my_app.h"
#include "app/gui/screen_factory.h"
#include "app/screens/screen_registry.h"
#include "app/screens/store_failure/store_failure_screen.h"
#include "app/theme/design_units.h"
#include "app/utils/async_steps.h"
#include "app/utils/keep_awake.h"
#include "app/utils/local_notification.h"
#include "app/utils/tray.h"
#include "my_logger/my_logger.h"
#include "my_logger/services/logs_configuration.h"

namespace {

void _initMyLoggerConfiguration() {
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
  auto* ready = new Ready{control, (QStringLiteral("Lumaro BCI ") + version).toUtf8()};
  control->when_ready_to_show(
      control->context,
      [](void* user) {
        std::unique_ptr<Ready> ready(static_cast<Ready*>(user));
        const LumaroWindowControl* c = ready->control;
        c->set_minimum_size(c->context, 390, 750);
        c->set_maximum_size(c->context, 390, 860);
        c->set_size(c->context, 390, 750);
        c->center(c->context);
        c->set_title(c->context, ready->title.constData());
        c->show(c->context);
      },
      ready);
}

// Shows the window once: after a failure screen the last step does not show it again.
void showWindowOnce(StartEnvironment& env, const QString& version) {
  if (std::exchange(env.windowShown, true)) return;
  whenReadyToShow(env.windowControl, version);
}

// The view's localization scope (the root view, which brings its own, is not there yet).
void ensureTexts(QWidget* view) {
  if (!S::maybeOf(view)) AppLocalizationDelegate::installScope(view);
}

// Step 7: opens the offline store. When it cannot be opened, the window tells the user
// why and where, and the sequence waits for their choice: a new store in place of a
// damaged or foreign one (the old file set aside), another try, or the end. Without a
// view (or a failure to explain) the step fails as any other.
void openOfflineStore(const std::shared_ptr<StartEnvironment>& env, std::shared_ptr<StoreService> service,
                      AsyncDone done) {
  // The handler of every try holds itself while the user decides; the hold ends from the
  // event loop once the step is done (never inside the handler that is running).
  auto opened = std::make_shared<std::function<void(AsyncResult)>>();
  const auto release = [](std::shared_ptr<std::function<void(AsyncResult)>> handler) {
    QTimer::singleShot(0, QCoreApplication::instance(), [handler] { *handler = nullptr; });
  };
  auto screen = std::make_shared<QPointer<StoreFailureScreen>>();
  *opened = [env, service, done, opened, screen, release](AsyncResult result) {
    // Not deleted at once: the handler may run inside a press of the screen's own button.
    if (*screen) {
      (*screen)->hide();
      (*screen)->deleteLater();
    }
    const auto failure = service->failure();
    if (result || !failure || !env->view) {
      release(opened);
      return done(std::move(result));
    }
    qCritical("The offline store cannot be opened: %s", failure->what());
    ensureTexts(env->view);
    std::weak_ptr<std::function<void(AsyncResult)>> again = opened;
    auto* shown = new StoreFailureScreen(*failure, service->folder(),
                                         {.startFresh =
                                              [service, again] {
                                                if (auto next = again.lock()) service->startFresh(*next);
                                              },
                                          .tryAgain =
                                              [service, again] {
                                                if (auto next = again.lock()) service->init(*next);
                                              },
                                          .close =
                                              [done, again, release, text = QString::fromUtf8(failure->what())] {
                                                if (auto handler = again.lock()) release(handler);
                                                closeAppWindow();
                                                done(std::unexpected(text));
                                              }},
                                         env->view);
    *screen = shown;
    if (!env->view->layout()) new QVBoxLayout(env->view);
    env->view->layout()->setContentsMargins(0, 0, 0, 0);
    env->view->layout()->addWidget(shown);
    showWindowOnce(*env, applicationVersionText());
  };
  service->init(*opened);
}

// What the window shows when start-up stopped.
void showStartFailure(QWidget* view) {
  if (!view) return;
  // A store failure screen already tells what is wrong.
  if (view->findChild<StoreFailureScreen*>()) return;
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
  if (!view->layout()) new QVBoxLayout(view);
  view->layout()->addWidget(message);
}

}  // namespace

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

void appMain(StartEnvironment environment) {
  auto env = std::make_shared<StartEnvironment>(std::move(environment));
  ServiceContainer* container = env->container ? env->container : &getIt;
  if (env->kestrelDataFolder.empty()) env->kestrelDataFolder = kestrelDataFolder();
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
      {"storeService",
       [env, container](AsyncDone done) { openOfflineStore(env, container->get<StoreService>(), std::move(done)); }},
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
           storage->setCleanCache();
         }
         done({});
       }},
      {"sessionsDirectory",
       [](AsyncDone done) {
         clearSessionsDirectory(QString());
         done({});
       }},
      {"rootView",
       [env](AsyncDone done) {
         DesignUnits::follow(env->view);
         registerAppScreens(screenFactory());
         auto* layout = env->view->layout() ? env->view->layout() : new QVBoxLayout(env->view);
         layout->setContentsMargins(0, 0, 0, 0);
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
         showWindowOnce(*env, *version);
         done({});
       }},
  };
  runSteps(std::move(steps),
           {.finished =
                [env] {
                  if (env->finished) env->finished(QString());
                },
            .failed =
                [env](const QString& step, const QString& error) {
                  qCritical("Start-up step %s failed: %s", qUtf8Printable(step), qUtf8Printable(error));
                  showStartFailure(env->view);
                  showWindowOnce(*env, applicationVersionText());
                  if (env->finished) env->finished(step);
                }},
           env->view);
}
