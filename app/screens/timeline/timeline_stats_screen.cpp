/*
 * Shows the timeline card: a no-data page, or a content page with session arrows, the chart panel
 * and the stats of one minute. The first show takes the reference times, the presets and the bars;
 * load() follows from the event loop with the stats and the sessions, and rebuild() turns that
 * state into widgets. The panel's reports and the arrows both go through setSelectedTime(), which
 * reads the store again and rebuilds. The panel is built once and kept, while the StatsGrid is
 * replaced each time. The grid in turn exports the selected session's CSV.
 */
#include "app/screens/timeline/timeline_stats_screen.h"

#include <QDebug>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/api/interceptors/network_logs.h"
#include "app/bloc/tracking/tracking_settings_cubit.h"
#include "app/component_library/bci_arrow_button.h"
#include "app/component_library/bci_button.h"
#include "app/component_library/bci_pop_up.h"
#include "app/component_library/bci_scale_tap.h"
#include "app/component_library/common_pop_ups.h"
#include "app/component_library/kit_label.h"
#include "app/component_library/save_file_dialog.h"
#include "app/di/get_it.h"
#include "app/generated/intl.h"
#include "app/generated/l10n.h"
#include "app/gui/images.h"
#include "app/gui/screen_factory.h"
#include "app/gui/ui_utils.h"
#include "app/gui/widget_scope.h"
#include "app/models/tracking/type_tracking.h"
#include "app/screens/timeline/timeline_panel.h"
#include "app/screens/trackings/widgets/tracking_rules.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"
#include "app/utils/instant.h"

namespace timeline {

namespace {

const QColor kCardGrey(0xFF1E1F21);

// The tiles with "%" after their value.
bool showsPercent(TypeTracking type) { return TypeTrackingExtension::unitOfMeasurement(type) == QLatin1String("%"); }

// The grid's order of tiles.
constexpr TypeTracking kTiles[] = {TypeTracking::cognitive,      TypeTracking::focus,         TypeTracking::calmness,
                                   TypeTracking::stress,         TypeTracking::selfControl,   TypeTracking::anger,
                                   TypeTracking::relaxation,     TypeTracking::concentration, TypeTracking::fatigue,
                                   TypeTracking::reverseFatigue, TypeTracking::alfaGravity,   TypeTracking::pulse};

// The width of the top-level window, from which the tiles get theirs; the design width stands in
// when that window has none.
double screenWidth(const QWidget* widget) {
  const QWidget* top = widget->window();
  return top && top->width() > 0 ? top->width() : DesignUnits::kDesignWidth;
}

// The tile's face: a rounded box with a faint diagonal gradient.
class TileFace final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(QPointF(width(), 0), QPointF(width() / 2.0, height()));
    gradient.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.05f));
    gradient.setColorAt(1, Qt::transparent);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 20, 20);
    painter.fillPath(path, gradient);
  }
};

// The text is cut once, with the label's own font metrics, and not again when the label is
// resized. A negative width counts as 0.
QLabel* elidedLabel(const QString& text, const TextStyle& style, const QColor& color, int width, QWidget* parent) {
  auto* label = kitLabel(text, style, color, parent);
  label->setWordWrap(false);
  label->setAlignment(Qt::AlignCenter);
  label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, std::max(0, width)));
  return label;
}

}  // namespace

// An empty value makes a hidden item of size 0 without children. Otherwise a tap on the face opens
// the info sheet for type_ and value_.
StatItem::StatItem(TypeTracking type, const QString& value, QWidget* parent)
    : QWidget(parent), type_(type), value_(value) {
  setObjectName(QStringLiteral("StatItem"));
  if (value.isEmpty()) {
    setFixedSize(0, 0);
    hide();
    return;
  }
  const S& texts = S::ofOrCurrent(parent);
  // A quarter of the window less 64 px, cut to whole pixels: 375 px give 311 / 4 = 77, which
  // leaves 53 px for the title below.
  const int width = static_cast<int>((screenWidth(parent ? parent : this) - 64) / 4);
  auto* face = new TileFace();
  face->setFixedWidth(width);
  auto* column = new QVBoxLayout(face);
  column->setContentsMargins(0, 16, 0, 24);
  column->setSpacing(0);
  auto* valueRow = new QHBoxLayout();
  valueRow->setSpacing(0);
  valueRow->addStretch(1);
  auto* number = kitLabel(value, AppTypography::heading1(), Qt::white, face);
  number->setWordWrap(false);
  number->setObjectName(QStringLiteral("statValue"));
  valueRow->addWidget(number, 0, Qt::AlignBaseline);
  if (showsPercent(type)) {
    auto* percent = kitLabel(QStringLiteral("%"), AppTypography::body(), Qt::white, face);
    percent->setWordWrap(false);
    valueRow->addWidget(percent, 0, Qt::AlignBaseline);
  }
  valueRow->addStretch(1);
  column->addLayout(valueRow);
  column->addSpacing(static_cast<int>(units::h(4)));
  auto* title = elidedLabel(TypeTrackingExtension::title(type, texts), AppTypography::captionSmall(),
                            QColor::fromRgbF(1, 1, 1, 0.3f), width - 24, face);
  title->setObjectName(QStringLiteral("statTitle"));
  column->addWidget(title);
  auto* tap = new BciScaleTap(
      face, [this] { showTrackingInfoBottomSheet(this, type_, value_); }, 0.97, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tap);
}

// The screen creates a new grid for each selection, so the tiles and the button's state are
// settled here and not updated later.
StatsGrid::StatsGrid(const _Stats& stats, TimelineData data, std::shared_ptr<api::SaveFileChooser> chooser,
                     std::optional<LocalSession> session, QWidget* parent)
    : QWidget(parent),
      stats_(stats),
      data_(std::move(data)),
      chooser_(std::move(chooser)),
      session_(std::move(session)) {
  setObjectName(QStringLiteral("StatsGrid"));
  const S& texts = S::ofOrCurrent(parent);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, static_cast<int>(units::h(8)));
  column->setSpacing(0);
  auto* headingRow = new QVBoxLayout();
  headingRow->setContentsMargins(static_cast<int>(units::w(28)), static_cast<int>(units::h(16)),
                                 static_cast<int>(units::w(28)), static_cast<int>(units::h(16)));
  headingRow->addWidget(kitLabel(texts.parameters(), AppTypography::heading2(), Qt::white, this));
  column->addLayout(headingRow);
  auto* tiles = new QGridLayout();
  tiles->setHorizontalSpacing(4);
  tiles->setVerticalSpacing(8);
  int shown = 0;
  // `shown` counts only the tiles that have a value, so a missing one leaves no gap: the sixth
  // tile shown gets row 5 / 4 = 1 and column 5 % 4 = 1.
  for (TypeTracking type : kTiles) {
    const QString& value = textOf(stats_, type);
    if (value.isEmpty()) continue;
    tiles->addWidget(new StatItem(type, value, this), shown / 4, shown % 4);
    ++shown;
  }
  auto* tileBox = new QWidget(this);
  // Keeps the space when the minute has no values and the grid holds no tile.
  tileBox->setMinimumHeight(80);
  auto* centred = new QHBoxLayout(tileBox);
  centred->setContentsMargins(0, 0, 0, 0);
  centred->addStretch(1);
  centred->addLayout(tiles);
  centred->addStretch(1);
  column->addWidget(tileBox);
  BciButtonOptions options;
  options.text = texts.download() + QStringLiteral(" CSV");
  options.color = QColor(0xFF303030);
  options.height = 48;
  options.icon = Assets::svg::downloadCsv;
  options.textColor = QColor(Qt::white);
  options.isFullWidth = true;
  options.isEnabled = downloadEnabled();
  if (downloadEnabled()) options.onPressed = [this] { download(); };
  auto* button = new BciButton(options, this);
  button->setObjectName(QStringLiteral("downloadCsv"));
  auto* buttonRow = new QVBoxLayout();
  buttonRow->setContentsMargins(28, 24, 28, 24);
  buttonRow->addWidget(button);
  column->addLayout(buttonRow);
}

// A written file gives a success pop-up with its path, a failure is logged and shown, and a
// cancelled choice stays silent. Without an injected chooser a SaveFileDialog on this window asks
// for the file.
void StatsGrid::download() {
  if (!downloadEnabled() || !session_) return;
  std::shared_ptr<api::SaveFileChooser> chooser = chooser_;
  if (!chooser) chooser = std::make_shared<SaveFileDialog>(window());
  // exportCsv() returns only the outcome, so this wrapper keeps the chosen path for the pop-up.
  RememberingChooser asked(chooser);
  const auto exported = data_.exportCsv(asked, *session_);
  const S& texts = S::ofOrCurrent(this);
  if (exported) {
    if (*exported == timeline::ExportOutcome::written && asked.chosen())
      showBciPopUp(this, texts.global_dataWasSaved(),
                   {.description = QDir::toNativeSeparators(*asked.chosen()), .type = PopUpType::success});
    return;
  }
  qWarning("The timeline's CSV was not written: %s", qPrintable(exported.error()));
  showBciPopUp(this, texts.notification_status_text_error(),
               {.description = exported.error(), .type = PopUpType::error});
}

void StatsGrid::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(0, 0, width(), height() - units::h(8));
  QPainterPath path;
  // Both shapes cover the lower half. The winding rule joins them into one area with round corners
  // at the top and square ones at the bottom; the default odd-even rule would leave the overlap
  // empty.
  path.setFillRule(Qt::WindingFill);
  path.addRoundedRect(box, 40, 40);
  path.addRect(QRectF(0, box.height() / 2, box.width(), box.height() / 2));
  painter.fillPath(path.simplified(), QColor(0xFF2A2B2E));
}

// Builds the fixed parts of both pages without reading the store. The no-data page stays in front
// until rebuild() finds a session.
TimelineStatsScreen::TimelineStatsScreen(std::int64_t userId, TimelineDependencies dependencies, QWidget* parent)
    : QWidget(parent), data_(std::move(dependencies.repositories), userId), chooser_(std::move(dependencies.chooser)) {
  setObjectName(QStringLiteral("TimelineStatsScreen"));
  stack_ = new QStackedLayout(this);

  const S& texts = S::ofOrCurrent(parent);
  noData_ = new QWidget(this);
  noData_->setObjectName(QStringLiteral("timelineNoData"));
  auto* empty = new QVBoxLayout(noData_);
  empty->setContentsMargins(static_cast<int>(units::w(24)), static_cast<int>(units::h(24)),
                            static_cast<int>(units::w(24)), static_cast<int>(units::h(32)));
  empty->setSpacing(0);
  empty->addWidget(kitLabel(texts.stats_screen_timeline(), AppTypography::heading2(), Qt::white, noData_));
  empty->addSpacing(static_cast<int>(units::h(32)));
  auto* noDataTitle = kitLabel(texts.stats_noData(), AppTypography::heading3(), Qt::white, noData_);
  noDataTitle->setAlignment(Qt::AlignCenter);
  empty->addWidget(noDataTitle);
  empty->addSpacing(static_cast<int>(units::h(4)));
  auto* description = kitLabel(texts.stats_screen_timeline_no_data_desc(), AppTypography::body(),
                               QColor::fromRgbF(1, 1, 1, 0.6f), noData_);
  description->setAlignment(Qt::AlignCenter);
  empty->addWidget(description);
  stack_->addWidget(noData_);

  content_ = new QWidget(this);
  content_->setObjectName(QStringLiteral("timelineContent"));
  contentColumn_ = new QVBoxLayout(content_);
  contentColumn_->setContentsMargins(0, 20, 0, 0);
  contentColumn_->setSpacing(0);
  auto* header = kitLabel(texts.timeline(), AppTypography::heading2(), Qt::white, content_);
  header->setIndent(static_cast<int>(units::w(28)));  // contents margins of a label are reset at show
  contentColumn_->addWidget(header);
  auto* row = new QHBoxLayout();
  row->setContentsMargins(static_cast<int>(units::w(24)), static_cast<int>(units::h(24)),
                          static_cast<int>(units::w(24)), static_cast<int>(units::h(24)));
  auto* previous = new BciArrowButton(
      ArrowDirection::left, [this] { selectSession(DateDirection::before); }, {}, content_);
  previous->setObjectName(QStringLiteral("previousSession"));
  auto* next = new BciArrowButton(
      ArrowDirection::right, [this] { selectSession(DateDirection::after); }, {}, content_);
  next->setObjectName(QStringLiteral("nextSession"));
  sessionLabel_ = kitLabel(QString(), AppTypography::body(), QColor::fromRgbF(1, 1, 1, 0.8f), content_);
  sessionLabel_->setObjectName(QStringLiteral("sessionText"));
  sessionLabel_->setWordWrap(false);
  row->addWidget(previous);
  row->addStretch(1);
  row->addWidget(sessionLabel_);
  row->addStretch(1);
  row->addWidget(next);
  contentColumn_->addLayout(row);
  stack_->addWidget(content_);
  stack_->setCurrentWidget(noData_);
}

// The work is done on the first show only; showing the card again keeps its state and reloads
// nothing.
void TimelineStatsScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (created_) return;
  created_ = true;
  const QDateTime now = app::toLocalDateTime(app::wallClockNow());
  // At 14:37 today_ becomes 14:00 and currentTime_ 14:37. today_ is the reference of the chart and
  // the indicator, currentTime_ the place to scroll to.
  today_ = QDateTime(now.date(), QTime(now.time().hour(), 0));
  currentTime_ = QDateTime(now.date(), QTime(now.time().hour(), now.time().minute()));
  // Without a provided TrackingSettingsCubit presets_ stays as it is. The bars' lanes are
  // positions in this list and the panel names its rows from it, so both must use the same list.
  if (auto tracking = maybeReadProvided<TrackingSettingsCubit>(this)) presets_ = tracking->state().allPresets;
  items_ = data_.getGanttChart(presets_);
  // The data load after the first frame.
  QTimer::singleShot(0, this, [this] { load(); });
}

// The stats come first: while no session is selected, getStatsFromLocalDb() puts the window's last
// one into selectedSession_, which getSessionStartTime() then reads.
void TimelineStatsScreen::load() {
  stats_ = data_.getStatsFromLocalDb(selectedTime_, selectedSession_);
  sessions_ = data_.getSessionsWithData();
  sessionStartTime_ = getSessionStartTime();
  rebuild();
}

bool TimelineStatsScreen::showsNoData() const { return stack_->currentWidget() == noData_; }

QString TimelineStatsScreen::sessionText() const { return sessionLabel_->text(); }

std::optional<QDateTime> TimelineStatsScreen::getSessionStartTime() const {
  if (!selectedSession_) return std::nullopt;
  return sessionStart(*selectedSession_);
}

// Brings the widgets in line with the state. Without a session or stats, or with an empty window,
// the no-data page comes to the front and the widgets built earlier stay behind it.
void TimelineStatsScreen::rebuild() {
  if (!selectedSession_ || !stats_ || stats_->isEmpty) {
    stack_->setCurrentWidget(noData_);
    return;
  }
  sessionStartTime_ = getSessionStartTime();
  QString text;
  if (sessionStartTime_) {
    const QLocale locale(intl::currentLocaleName());
    // Gives for example "Monday, 09:15 - 09:45", or "Monday, 09:15 " with the trailing space when
    // there is no readable end. Some locales, such as French, write day names in lower case.
    text = app::capitalize(locale.toString(*sessionStartTime_, QStringLiteral("dddd, HH:mm"))) + QLatin1Char(' ');
    if (auto end = sessionEnd(*selectedSession_)) text += QStringLiteral("- ") + end->toString(QStringLiteral("HH:mm"));
  }
  sessionLabel_->setText(text);
  // Built at the first rebuild with data and then kept, so the scroll offset survives a new
  // selection. Its bars, names and reference hour stay those of that moment.
  if (!panel_) {
    QStringList names;
    const S& texts = S::ofOrCurrent(this);
    for (const auto& preset : presets_) names << presetTitle(preset.name, texts);
    std::vector<GanttChartEvent> events;
    events.reserve(items_.size());
    for (const auto& bar : items_) events.push_back({bar.start, bar.end, bar.lane, gantt::Event{bar.color}});
    // The callbacks hold a guarded pointer, so a call that comes after the screen is gone does
    // nothing.
    QPointer<TimelineStatsScreen> self(this);
    panel_ = new GanttChartWidget(
        std::move(events), names, today_,
        [self](const QDateTime& time) {
          if (self) self->setSelectedTime(time);
        },
        content_);
    auto* box = new QWidget(content_);
    // Two units more than the panel itself: three presets give 188 here and 186 there. The stretch
    // below the panel takes up the difference.
    box->setFixedHeight(static_cast<int>(std::lround(units::h(42 * static_cast<double>(presets_.size()) + 62))));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->addWidget(panel_);
    boxLayout->addStretch(1);
    contentColumn_->addWidget(box);
    contentColumn_->addSpacing(static_cast<int>(units::h(12)));
    // Once the panel is laid out with data, the chart jumps to the current minute.
    QTimer::singleShot(0, this, [self] {
      if (self) self->scrollToCurrentTime();
    });
  }
  // There is no grid before a minute is selected. The indicator's first report comes in through
  // setSelectedTime() and leads here again.
  if (selectedTime_) {
    auto* grid = new StatsGrid(*stats_, data_, chooser_, selectedSession_, content_);
    if (grid_) {
      delete contentColumn_->replaceWidget(grid_, grid);  // the layout hands its old item back
      delete grid_;
    } else {
      contentColumn_->addWidget(grid);
    }
    grid_ = grid;
  }
  stack_->setCurrentWidget(content_);
}

// Takes a new minute from the indicator or from selectSession(). selectedSession_ changes here
// only if it was empty, so a minute outside the selected session does not switch to another one.
void TimelineStatsScreen::setSelectedTime(const QDateTime& time) {
  selectedTime_ = time;
  sessions_ = data_.getSessionsWithData();
  stats_ = data_.getStatsFromLocalDb(selectedTime_, selectedSession_);
  rebuild();
}

// Steps through sessions_ without wrapping at the ends. The selected session can be absent from
// that list, for example when the window's last session was selected by default but has no score
// record five minutes after its start; the arrows then do nothing.
void TimelineStatsScreen::selectSession(DateDirection direction) {
  auto current = selectedSession_ ? std::find_if(sessions_.begin(), sessions_.end(),
                                                 [&](const LocalSession& s) { return s.id == selectedSession_->id; })
                                  : sessions_.end();
  if (current == sessions_.end()) {
    qDebug().noquote().nospace() << "No session selected or session not found.";
    return;
  }
  const auto i = current - sessions_.begin();
  // A copy, because setSelectedTime() below replaces sessions_.
  std::optional<LocalSession> target;
  if (direction == DateDirection::before && i > 0) target = sessions_[static_cast<std::size_t>(i - 1)];
  if (direction == DateDirection::after && i + 1 < static_cast<qsizetype>(sessions_.size()))
    target = sessions_[static_cast<std::size_t>(i + 1)];
  if (!target) {
    qDebug().noquote().nospace() << "No more sessions available in the selected direction.";
    return;
  }
  selectedSession_ = target;
  const auto start = sessionStart(*target);
  if (!start) return;
  const QDateTime t = start->addSecs(120);
  // Must be read before setSelectedTime() overwrites selectedTime_. The chart moves by the same
  // distance at 16 px a minute: from 10:00 to 11:30 it is 90 minutes, or 1440 px. With no earlier
  // time it is 0 and the chart stays put.
  const std::int64_t minutes = selectedTime_ ? selectedTime_->secsTo(t) / 60 : 0;
  qDebug().noquote().nospace() << "======";
  qDebug().noquote().nospace() << "Total Sessions: " << sessions_.size();
  qDebug().noquote().nospace() << "Session index: " << i;
  qDebug().noquote().nospace() << "Session ID: " << target->id;
  qDebug().noquote().nospace() << "Session startTime: " << t.toString(Qt::ISODate);
  qDebug().noquote().nospace() << "Selected time: " << t.toString(Qt::ISODate);
  setSelectedTime(t);
  // Once this scroll has come to rest, the indicator reports the minute under it, which passes
  // through setSelectedTime() again.
  if (panel_) _animateScroll(panel_->scrollController(), static_cast<double>(minutes) * 16.0);
}

// Needs the panel laid out, since its width and the bar's maximum enter the result. A changed
// value makes the indicator recentre and later report.
void TimelineStatsScreen::scrollToCurrentTime() {
  if (!panel_) return;
  QScrollBar* bar = panel_->scrollController();
  // Whole five-minute steps since the start of the window: with today_ 14:00 and currentTime_
  // 14:37 it is 2917 / 5 = 583.
  const std::int64_t a = (today_.addSecs(-172800).secsTo(currentTime_) / 60) / 5;
  // Puts that step under the centred indicator. In a panel 375 px wide the centre is at 164, so
  // 583 gives 46640 + 16 - 164 + 40 + 16 = 46548. calculateTimeFromPosition() turns this back into
  // 2917 - 2 = 2915 minutes, or 14:35: 40 is its side padding, and the two terms of 16 px offset
  // its two minutes.
  const double offset = static_cast<double>(a) * 80 + 16 - (panel_->width() - 32 - 15) / 2.0 + 40 + 16;
  bar->setValue(static_cast<int>(std::lround(std::clamp(offset, 0.0, static_cast<double>(bar->maximum())))));
}

void TimelineStatsScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double radius = units::r(40);
  if (!showsNoData()) {
    // The glow behind the card: a faint white halo around a circle above its top.
    QRadialGradient glow(QPointF(width() / 2.0, -160 + 157), 157 + 106);
    glow.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.10f));
    glow.setColorAt(1, Qt::transparent);
    painter.setPen(Qt::NoPen);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(card, kCardGrey);
    // Filled through the card's own path, so the glow ends at the rounded corners.
    painter.fillPath(card, glow);
    return;
  }
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()), radius, radius);
  painter.fillPath(card, kCardGrey);
}

// Gives nothing when no LocalSessionRepository is registered. The other two repositories are
// fetched without a check of their own, so they have to be registered together with it.
std::optional<TimelineDependencies> timelineDependenciesFromContainer() {
  if (!getIt.isRegistered<LocalSessionRepository>()) return std::nullopt;
  TimelineDependencies dependencies{
      .repositories = {getIt.get<LocalSessionRepository>(), getIt.get<LocalNfbRepository>(),
                       getIt.get<LocalStateRepository>(), nullptr},
      .chooser = nullptr};
  // Otherwise the chooser stays null and StatsGrid::download() opens a SaveFileDialog.
  if (getIt.isRegistered<api::SaveFileChooser>()) dependencies.chooser = getIt.get<api::SaveFileChooser>();
  return dependencies;
}

// The screen's argument is the user id; a QVariant that cannot be read as a number becomes 0.
// Without a registered session repository the screen gets empty dependencies.
void registerTimelineScreens(ScreenFactory& factory) {
  factory.registerScreen(QStringLiteral("TimelineStatsScreen"), [](const QVariant& argument) {
    return new TimelineStatsScreen(argument.toLongLong(),
                                   timelineDependenciesFromContainer().value_or(TimelineDependencies{}));
  });
}

}  // namespace timeline
