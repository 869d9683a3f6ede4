/*
 * Builds the home page: a top bar with the IAF badge, totals and avatar, the alpha card below it
 * and, where an access token allows it, the timeline. The constructor lays out the fixed parts;
 * the first show looks up the device and auth holders, subscribes to closed sessions, adds the
 * timeline and queues the welcome call and the update check. The top bar is not updated in place:
 * rebuildTopBar replaces it on a statistics state, on the first show and after the totals were
 * requested. Request callbacks hold a QPointer and test it before touching the screen.
 */
#include "app/screens/home/stats_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "app/api/service/base_api_service.h"
#include "app/bloc/auth/auth_cubit.h"
#include "app/bloc/device/device_screen_bloc.h"
#include "app/bloc/statistics/statistics_cubit.h"
#include "app/component_library/bci_app_bar.h"
#include "app/component_library/bci_pop_up.h"
#include "app/component_library/bci_scale_tap.h"
#include "app/component_library/kit_label.h"
#include "app/component_library/painters.h"
#include "app/component_library/update_pop_ups.h"
#include "app/di/get_it.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/screen_factory.h"
#include "app/objectbox/local_repositories.h"
#include "app/screens/calibration/calibration_screens.h"
#include "app/screens/calibration/iaf_welcome_screen.h"
#include "app/screens/calibration/stats/stats_logic.h"
#include "app/screens/home/iaf_statistics_card.h"
#include "app/screens/menu/menu_flow.h"
#include "app/screens/timeline/timeline_stats_screen.h"
#include "app/utils/app_version.h"
#include "app/utils/debug_trace.h"
#include "app/utils/file_cache.h"
#include "app/utils/jwt_utils.h"
#include "app/utils/version_comparator.h"

namespace home {

// Both latest versions start as the current ones, so a part without an answer is not offered. The
// result carries all four texts even when one part is up to date: with app 1.4.0 installed and
// 1.5.0 published, latestFirmware simply equals currentFirmware. When neither part is newer there
// is no result at all.
std::optional<OfferedVersions> offeredVersions(const QString& currentApp, const QString& currentFirmware,
                                               const std::optional<api::VersionsModel>& software,
                                               const std::optional<api::ApplicationVersionResponse>& firmware) {
  QString latestFirmware = currentFirmware;
  if (firmware) {
    auto list = firmware->data.versions.find(QStringLiteral("firmware"));
    if (list != firmware->data.versions.end()) {
      // The first entry for windows decides; entries for other systems are passed over.
      for (const auto& version : list->second) {
        if (version.os == QLatin1String("windows")) {
          latestFirmware = version.latest;
          break;
        }
      }
    }
  }
  QString latestApp = currentApp;
  // The list is tested for being empty as well, because front() on an empty list is undefined
  // behaviour.
  if (software && software->application && !software->application->empty())
    latestApp = software->application->front().latest;
  // Only a newer version is offered: an equal or older one counts as current.
  const bool newerApp = app::VersionComparator::isNewer(latestApp, currentApp);
  const bool newerFirmware = app::VersionComparator::isNewer(latestFirmware, currentFirmware);
  // Resetting the part that is not newer keeps an older published version from appearing beside a
  // real update: with firmware 4.2.0 installed and 4.1.0 published, 4.2.0 is reported as the
  // latest.
  if (!newerApp) latestApp = currentApp;
  if (!newerFirmware) latestFirmware = currentFirmware;
  if (!newerApp && !newerFirmware) return std::nullopt;
  return OfferedVersions{currentApp, currentFirmware, latestApp, latestFirmware};
}

}  // namespace home

namespace {

const TextStyle kCaption = TextStyle{}.withSize(12);

// Keeps a subscription for as long as its widget lives.
class SubscriptionKeeper final : public QObject {
 public:
  // The parent owns the keeper, so destroying the parent destroys the subscription along with it.
  SubscriptionKeeper(Subscription subscription, QObject* parent)
      : QObject(parent), subscription_(std::move(subscription)) {}

 private:
  Subscription subscription_;
};

// The round IAF badge with its "iAF" tag.
class IafBadge final : public QWidget {
 public:
  // An IAF of 0 stands for no value: the badge is then grey and shows the "not available" text in
  // place of a number.
  IafBadge(double iaf, QWidget* parent) : QWidget(parent), iaf_(iaf) { setFixedSize(48, 48); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(4, 4, 40, 40);
    // The radius of 20 is half the circle's width of 40, so the colour stop at 1 lies exactly on
    // the edge, where the grey variant fades out completely.
    QRadialGradient gradient(circle.center(), 20);
    if (iaf_ == 0) {
      gradient.setColorAt(0, QColor(0xFF5D5D5D));
      gradient.setColorAt(1, Qt::transparent);
    } else {
      gradient.setColorAt(0, QColor(0xFF6F4B84));
      gradient.setColorAt(0.6, QColor(0xFF4C3759));
      gradient.setColorAt(1, QColor(0xFF2A2A2A));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(circle);
    painter.setPen(iaf_ == 0 ? QColor::fromRgbF(1, 1, 1, 0.9) : QColor(Qt::white));
    // Drawn before the font is reduced to 8 pixels for the tag. The tag comes afterwards because
    // it overlaps the lower right of the circle and has to lie on top.
    painter.drawText(circle, Qt::AlignCenter, iaf_ == 0 ? S::current().global_NA() : stats::oneDecimal(iaf_));
    const QRectF tag(28, 34, 20, 12);
    painter.setPen(QColor(0xFF181818));
    painter.setBrush(QColor(0xFF3F4143));
    painter.drawRoundedRect(tag, 4, 4);
    QFont font = painter.font();
    font.setPixelSize(8);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(tag, Qt::AlignCenter, QStringLiteral("iAF"));
  }

 private:
  double iaf_;
};

// The avatar: the picture at the profile's address (https only, through the download
// cache), else the first letter of the first name on blue.
class Avatar final : public QWidget {
 public:
  // The letter shows until a picture is loaded. It stays for good when the address is not https,
  // when there is no cache or when the download fails.
  Avatar(QString letter, const QString& url, std::shared_ptr<FileCache> cache, QWidget* parent)
      : QWidget(parent), letter_(std::move(letter)) {
    setObjectName(QStringLiteral("avatarPicture"));
    setFixedSize(40, 40);
    if (QUrl(url).scheme() != QLatin1String("https") || !cache) return;
    // The prefix is part of the cache key only; the download itself uses the plain address.
    const QString key = QStringLiteral("avatar:") + url;
    // A download can finish after rebuildTopBar has replaced the bar and this avatar with it. The
    // guarded pointer is null by then, and show does nothing.
    QPointer<Avatar> self(this);
    auto show = [self](const FileCacheEntry& entry) {
      if (!self) return;
      self->picture_ = QPixmap(entry.filePath);
      self->update();
    };
    // A cached picture is shown without a request. This matters because each rebuild of the top
    // bar creates a new Avatar, which would otherwise download the same picture again.
    if (auto entry = cache->getFileFromCache(key)) {
      show(*entry);
      return;
    }
    cache->downloadFile(url, key, [show](FileCacheResult result) {
      if (result)
        show(*result);
      else
        qWarning("Avatar download failed: %s", qPrintable(result.error()));
    });
  }
  bool showsPicture() const { return !picture_.isNull(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The picture is also null when the file could not be read as an image, and the letter is
    // drawn then too.
    if (!picture_.isNull()) {
      paintOvalPicture(painter, rect(), picture_);
      return;
    }
    painter.setBrush(QColor(0xFF00BAFF));
    painter.drawEllipse(rect());
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, letter_);
  }

 private:
  QString letter_;
  QPixmap picture_;
};

}  // namespace

// Takes plain values and follows no holder, so changed values need a new bar, which
// StatsScreen::rebuildTopBar makes.
StatsTopBar::StatsTopBar(std::int64_t sessions, std::int64_t hours, double iaf, const QString& firstName,
                         QWidget* parent, const QString& avatarUrl, std::shared_ptr<FileCache> cache)
    : QWidget(parent) {
  setObjectName(QStringLiteral("StatsTopBar"));
  const S& texts = S::current();
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 8, 12, 8);
  auto* badge = new IafBadge(iaf, nullptr);
  badge->setObjectName(QStringLiteral("iafBadge"));
  std::function<void()> openWelcome;
  // Without an IAF the handler stays empty, since the welcome sheet is built around that value.
  if (iaf != 0) {
    openWelcome = [this, iaf] { showBciBottomSheet(new IAFWelcomeScreen(iaf), this); };
  }
  auto* badgeTap = new BciScaleTap(badge, openWelcome, 0.97, this);
  badgeTap->setObjectName(QStringLiteral("iafBadgeTap"));
  row->addWidget(badgeTap);
  row->addStretch(1);
  auto* totals = new QVBoxLayout();
  auto* sessionsLine =
      kitLabel(texts.stats_totalSessions() + QLatin1Char(' ') + QString::number(sessions), kCaption, Qt::white, this);
  sessionsLine->setObjectName(QStringLiteral("totalSessions"));
  sessionsLine->setAlignment(Qt::AlignRight);
  auto* hoursLine = kitLabel(texts.stats_timeOnDevice() + QLatin1Char(' ') + QString::number(hours) + QLatin1Char(' ') +
                                 texts.global_h() + QLatin1Char('.'),
                             kCaption, Qt::white, this);
  hoursLine->setObjectName(QStringLiteral("timeOnDevice"));
  hoursLine->setAlignment(Qt::AlignRight);
  // Each total on one line in every language: a wrapped label would take a narrower box
  // than the bar has room for and leave "h." alone on a line of its own.
  for (QLabel* line : {sessionsLine, hoursLine}) line->setWordWrap(false);
  totals->addWidget(sessionsLine);
  totals->addWidget(hoursLine);
  row->addLayout(totals);
  // An empty first name gives an empty letter, which leaves a plain blue disc.
  auto* avatar =
      new Avatar(firstName.isEmpty() ? QString() : firstName.left(1).toUpper(), avatarUrl, std::move(cache), nullptr);
  auto* avatarTap = new BciScaleTap(
      avatar, [] { menu_flow::goToGeneralSettings(); }, 0.97, this);
  avatarTap->setObjectName(QStringLiteral("avatar"));
  row->addWidget(avatarTap);
}

StatsPanel::StatsPanel(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("statisticsPanel")); }

void StatsPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xFF1E1F21));
  painter.drawRoundedRect(rect(), 16, 16);
}

// Same colour and corner radius as StatsPanel, so that bar and panel match; a change to one
// belongs in the other.
void StatsTopBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xFF1E1F21));
  painter.drawRoundedRect(rect(), 16, 16);
}

StatsScreen::StatsScreen(StatsScreenDependencies dependencies, QWidget* parent)
    : QWidget(parent), dependencies_(std::move(dependencies)) {
  setObjectName(QStringLiteral("StatsScreen"));
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::black);
  setPalette(palette);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new BciAppBar(this));
  auto* scroll = new QScrollArea(this);
  // The page takes the width of the view, so with the horizontal bar switched off its contents
  // have to fit or wrap.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* page = new QWidget(scroll);
  page->setPalette(palette);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(12, 8, 12, 20);
  // A lasting place at the top of the column. rebuildTopBar swaps the bar inside it, so the order
  // of the column is never disturbed.
  topBarSlot_ = new QWidget(page);
  new QVBoxLayout(topBarSlot_);
  topBarSlot_->layout()->setContentsMargins(0, 0, 0, 0);
  column->addWidget(topBarSlot_);
  // The card in a rounded dark-grey panel, painted by the panel itself: the app's style
  // sheet leaves no palette fill showing.
  auto* panel = new StatsPanel(page);
  auto* inPanel = new QVBoxLayout(panel);
  inPanel->setContentsMargins(0, 0, 0, 0);
  inPanel->addWidget(new IAFStatisticsCard(panel));
  column->addWidget(panel);
  column->addSpacing(20);
  column_ = column;
  // The stretch takes up spare height below the cards. It has to remain the last item, because
  // addTimelineCard inserts in front of whatever is last.
  column->addStretch(1);
  scroll->setWidget(page);
  layout->addWidget(scroll, 1);
  // Bound after the layout is complete, because the callback fills topBarSlot_.
  bind<StatisticsCubit>(this, {.build = [this](const StatisticsState&) { rebuildTopBar(); }});
}

void StatsScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The rest runs on the first show only. Without this guard each later show would add another
  // subscription and another timeline card.
  if (shown_) return;
  shown_ = true;
  // Both holders are kept for the callbacks that follow. Until this point rebuildTopBar does its
  // own lookup, as a statistics state may reach it earlier.
  deviceBloc_ = maybeReadProvided<DeviceScreenBloc>(this);
  authCubit_ = maybeReadProvided<AuthCubit>(this);
  // Has to be set before addTimelineCard below, which reads the user id from it.
  if (deviceBloc_) accessToken_ = deviceBloc_->accessToken;
  if (deviceBloc_ && authCubit_) {
    // A session that ended adds to the totals: they are asked for again and shown.
    new SubscriptionKeeper(deviceBloc_->onSessionRecordClosed([self = QPointer<StatsScreen>(this)] {
      if (self) self->refreshTotals();
    }),
                           this);
  }
  rebuildTopBar();
  addTimelineCard();
  // A zero timer runs its callback once control is back in the event loop, so the welcome call and
  // the update check start after the show event has been handled.
  QTimer::singleShot(0, this, [self = QPointer<StatsScreen>(this)] {
    if (!self) return;
    showIafWelcomeOnce(self);
    // The pointer is tested a second time, so the update check is skipped if the screen went away
    // during the welcome call.
    if (self) self->checkAvailableUpdates();
  });
}

void StatsScreen::refreshTotals() {
  if (!authCubit_) return;
  // A failed request is only traced. The bar is rebuilt in either case and then shows the totals
  // that the AuthCubit holds at that moment.
  authCubit_->getSessionStatistics([self = QPointer<StatsScreen>(this)](AsyncResult result) {
    if (!result) app::debugTrace(QStringLiteral("The session totals: %1").arg(result.error()));
    if (self) self->rebuildTopBar();
  });
}

void StatsScreen::rebuildTopBar() {
  auto statistics = maybeReadProvided<StatisticsCubit>(this);
  auto auth = authCubit_ ? authCubit_ : maybeReadProvided<AuthCubit>(this);
  auto device = deviceBloc_ ? deviceBloc_ : maybeReadProvided<DeviceScreenBloc>(this);
  const double average = statistics ? statistics->state().iAFAvg : 0;
  // The average over the sessions comes first, then the IAF of the connected device, then 0, which
  // the badge shows as not available. An average of 0 with a device value of 10.2 gives 10.2.
  const double iaf = average > 0 ? average : (device ? device->iaf() : 0);
  const std::int64_t sessions = auth ? auth->totalSessions() : 0;
  // The cast drops any fraction, so 12.9 hours would be shown as 12.
  const std::int64_t hours = auth ? static_cast<std::int64_t>(auth->totalHours()) : 0;
  const QString firstName = auth ? auth->profile().firstName.value_or(QString()) : QString();
  const QString avatarUrl = auth ? auth->profile().avatarUrl.value_or(QString()) : QString();
  // Only direct children are collected, since the old bar takes its own children with it.
  // deleteLater leaves the bar alive until the event loop runs again, so a rebuild started from
  // one of its handlers does not destroy it while it is in use.
  for (QWidget* old : topBarSlot_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) old->deleteLater();
  topBarSlot_->layout()->addWidget(
      new StatsTopBar(sessions, hours, iaf, firstName, topBarSlot_, avatarUrl, dependencies_.fileCache));
}

// The page works without a timeline: with no access token, no timeline dependencies or a token
// whose user id cannot be read, no card is added and the rest stays as it is.
void StatsScreen::addTimelineCard() {
  if (accessToken_.isEmpty() || !dependencies_.timeline) return;
  long long userId = 0;
  try {
    userId = app::getUserIdFromJwt(accessToken_);
  } catch (const app::FormatException& error) {
    qWarning("No timeline: the access token's user id cannot be read (%s)", error.what());
    return;
  }
  timelineCard_ = new timeline::TimelineStatsScreen(userId, *dependencies_.timeline, column_->parentWidget());
  // Inserts just before the trailing stretch. The column holds the bar slot, the panel, the
  // spacing and the stretch, so a count of 4 gives index 3.
  column_->insertWidget(column_->count() - 1, timelineCard_);
}

// Asks for the app versions first and for the firmware versions only after that succeeded, because
// a single pop-up reports both. The flag on the device bloc is set only once an offer was shown,
// so after a failed request or with nothing newer the next StatsScreen asks again.
void StatsScreen::checkAvailableUpdates() {
  if (!deviceBloc_ || deviceBloc_->isUpdateChecked || !deviceBloc_->hasDevice()) return;
  auto api = dependencies_.api;
  if (!api) return;
  const QString currentApp = applicationVersionText();
  // The headset's own version; the default only while the headset has not reported it.
  const QString currentFirmware = deviceBloc_->firmwareVersion().value_or(QStringLiteral("4.1.2"));
  QPointer<StatsScreen> self(this);
  api->checkSoftwareVersions(
      [self, api, currentApp, currentFirmware](api::ApiResult<std::optional<api::VersionsModel>> software) {
        // The screen may be gone when the answer arrives; the firmware request is then not sent.
        if (!self) return;
        if (!software) {
          app::debugTrace(QStringLiteral("The update check failed: %1").arg(software.error().toString()));
          return;
        }
        // The software answer is copied into the second callback, because the first callback's
        // argument no longer exists when the firmware answer comes in.
        api->checkFirmware([self, software = *software, currentApp,
                            currentFirmware](api::ApiResult<std::optional<api::ApplicationVersionResponse>> firmware) {
          if (!self || !self->deviceBloc_) return;
          if (!firmware) {
            app::debugTrace(QStringLiteral("The update check failed: %1").arg(firmware.error().toString()));
            return;
          }
          auto offered = home::offeredVersions(currentApp, currentFirmware, software, *firmware);
          // With nothing newer the check ends silently.
          if (!offered) return;
          showUpdateAvailablePopUp(self, offered->currentApp, offered->currentFirmware, offered->latestApp,
                                   offered->latestFirmware);
          self->deviceBloc_->isUpdateChecked = true;
        });
      });
}

// A service that is not registered becomes null, and its users cope with that: without the API
// there is no update check, and without the file cache the avatar keeps its letter.
StatsScreenDependencies statsScreenDependenciesFromContainer() {
  return {.api = getIt.isRegistered<BaseApiService>() ? getIt.get<BaseApiService>() : nullptr,
          .fileCache = getIt.isRegistered<FileCache>() ? getIt.get<FileCache>() : nullptr,
          .timeline = timeline::timelineDependenciesFromContainer()};
}

void registerHomeScreens(ScreenFactory& factory) {
  // The dependencies are read from the container when a screen is created, not at registration, so
  // services may be registered after this call. The argument passed by the factory is ignored.
  factory.registerScreen(QStringLiteral("StatsScreen"),
                         [](const QVariant&) { return new StatsScreen(statsScreenDependenciesFromContainer()); });
  timeline::registerTimelineScreens(factory);
}
