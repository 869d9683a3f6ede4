/*
 * Builds the page in stages. The constructor makes the frame, an empty scroll body and the player;
 * a show or parent change then lets event() look for a CourseScreenBloc above the widget. Once it
 * is found, initState fixes the columns and the grade and binds render, which replaces the body's
 * rows with new ones made from those stored values and the live bloc. The painted widgets take
 * their data in their constructors, so new data reaches them through a rebuild.
 */
#include "app/screens/training/course/course_results_screen.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/bloc/device/device_screen_bloc.h"
#include "app/component_library/bci_footer_button.h"
#include "app/component_library/kit_label.h"
#include "app/constants/sounds.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/router.h"
#include "app/gui/widget_scope.h"
#include "app/screens/main/main_flow.h"
#include "app/screens/training/course/course_screen_kit.h"
#include "app/screens/training/course/course_steps.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

using namespace design_literals;

namespace {

constexpr double kBarWidth = 15.78;
constexpr double kBarHeight = 292;

QLabel* plain(const QString& text, const TextStyle& style, const QColor& color, QWidget* parent) {
  return course_kit::plainLabel(text, style, color, parent);
}

// The top corners rounded 6, the bottom square.
QPainterPath barPath(const QRectF& box) {
  QPainterPath path;
  // A bar lower than 12 uses half its height as the radius, so the curves stay inside it: a 1% bar
  // is 2.92 high and gets 1.46.
  const double r = std::min(6.0, box.height() / 2);
  path.moveTo(box.bottomLeft());
  path.lineTo(box.left(), box.top() + r);
  path.quadTo(box.topLeft(), QPointF(box.left() + r, box.top()));
  path.lineTo(box.right() - r, box.top());
  path.quadTo(box.topRight(), QPointF(box.right(), box.top() + r));
  path.lineTo(box.bottomRight());
  path.closeSubpath();
  return path;
}

// The result card's box with its glow of the grade's colour.
class ResultDescCard : public QWidget {
 public:
  ResultDescCard(QColor color, QWidget* parent) : QWidget(parent), color_(color) {}

 protected:
  // The glow fades from 40% opacity at the centre to none at 0.6 of the longer side. On a 300 by
  // 120 card that radius is 180, so the left and right ends, 150 away, still have about 7%.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor glow = color_;
    glow.setAlphaF(0.4);
    QRadialGradient gradient(rect().center(), std::max(width(), height()) * 0.6);
    gradient.setColorAt(0, glow);
    glow.setAlpha(0);
    gradient.setColorAt(1, glow);
    QPainterPath box;
    box.addRoundedRect(rect(), 100, 100);
    painter.fillPath(box, gradient);
  }

 private:
  QColor color_;
};

}  // namespace

// ---- StepCourseIndicator ----

StepCourseIndicator::StepCourseIndicator(const BciCourse& course, const CourseScreenBloc& run, QWidget* parent)
    : QWidget(parent) {
  const S& texts = S::ofOrCurrent(parent);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(int(20_w), 0, int(20_w), 0);
  column->setSpacing(0);
  auto* row = new QHBoxLayout;
  auto* caption =
      plain(texts.trainings_trainingCompleted(), AppTypography::captionBig(), QColor(255, 255, 255, 153), this);
  caption->setWordWrap(false);
  row->addWidget(caption);
  row->addStretch(1);
  count_ = plain(resultsCompletedCount(course, run.level, run.isSuccessful), AppTypography::body(), Qt::white, this);
  row->addWidget(count_);
  column->addLayout(row);
  // Keeps a strip free below the text row, because paintEvent draws the squares and the layout
  // does not know about them.
  column->addSpacing(int(8_h) + int(8_w));
  for (int i = 0; i < int(course.trainingsTotalCount); ++i)
    colors_.push_back(resultsSquareColor(course, i, run.level, run.resultPercentage));
}

QString StepCourseIndicator::countText() const { return count_->text(); }

void StepCourseIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double side = 8_w, gap = 2_w;
  // The squares stand on the widget's bottom edge in a single line without wrapping, each one side
  // plus one gap after the last.
  const double top = height() - side;
  for (std::size_t i = 0; i < colors_.size(); ++i) {
    QPainterPath square;
    square.addRoundedRect(QRectF(20_w + double(i) * (side + gap), top, side, side), 2_r, 2_r);
    painter.fillPath(square, colors_[i]);
  }
}

// ---- Pillar ----

Pillar::Pillar(int value, QWidget* parent) : QWidget(parent), value_(value) { setFixedSize(32, 300); }

// Both bars rise from the widget's bottom edge. The red one has the full height of 292 and the
// green one covers its lower part: a value of 50 gives 146, leaving the upper half red.
void Pillar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double h = value_ * kBarHeight / 100;
  const double left = (width() - kBarWidth) / 2;
  const double base = height();
  const QRectF below(left, base - kBarHeight, kBarWidth, kBarHeight);
  QLinearGradient red(below.topLeft(), below.bottomLeft());
  red.setColorAt(0, QColor::fromRgba(0xFFFF626Au));
  red.setColorAt(1, QColor::fromRgba(0x00FFB0B0u));
  painter.fillPath(barPath(below), red);
  if (h > 0) {
    const QRectF above(left, base - h, kBarWidth, h);
    // The green gradient turns transparent towards the bottom, so black is laid under it first;
    // otherwise the red bar would show through.
    painter.fillPath(barPath(above), Qt::black);
    QLinearGradient green(above.topLeft(), above.bottomLeft());
    green.setColorAt(0, QColor::fromRgba(0xFF8BFF89u));
    green.setColorAt(1, QColor::fromRgba(0x00C0FFCDu));
    painter.fillPath(barPath(above), green);
  }
  // With no position from pillarLabelBottom, no percentage is drawn. Otherwise the result is the
  // distance from the widget's bottom to the label's lower edge.
  if (const auto bottom = pillarLabelBottom(value_, h)) {
    const QRectF label((width() - 30) / 2.0, base - *bottom - 25, 30, 25);
    QPainterPath box;
    box.addRoundedRect(label, 9, 9);
    painter.fillPath(box, QColor::fromRgba(0xFF77B084u));
    painter.setPen(Qt::white);
    painter.setFont(AppTypography::captionSmall().font(font()));
    painter.drawText(label, Qt::AlignCenter, QString::number(value_) + QLatin1Char('%'));
  }
}

// ---- LegendPoint ----

LegendPoint::LegendPoint(QColor color, QWidget* parent) : QWidget(parent), color_(color) { setFixedSize(8, 8); }

void LegendPoint::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color_);
  painter.drawEllipse(rect());
}

// ---- CourseResultsScreen ----

CourseResultsScreen::CourseResultsScreen(BciCourse course, CoursePlayerMaker makePlayer, QWidget* parent)
    : QWidget(parent), course_(std::move(course)), makePlayer_(std::move(makePlayer)) {
  setObjectName(QStringLiteral("courseResultsScreen"));
  course_kit::paintBlack(this);
  // An empty maker falls back to makeAudioPlayer. The player is made here so that it exists before
  // the first show plays it.
  player_ = makePlayer_ ? makePlayer_() : makeAudioPlayer();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* scroll = course_kit::scrollArea(this, QStringLiteral("black"));
  // Stays empty until render fills it through the vertical layout set here. The footer button goes
  // into the outer column, so it does not scroll.
  body_ = new QWidget;
  new QVBoxLayout(body_);
  scroll->setWidget(body_);
  column->addWidget(scroll, 1);
  column->addWidget(new BciFooterButton(
      {.onPressed = [this] { onClose(); }, .text = S::ofOrCurrent(this).button_close(), .isLight = true}, this));
}

CourseResultsScreen::~CourseResultsScreen() {
  if (player_) player_->release();
}

// Two one-time steps follow the base handling. A parent change can run initState before the screen
// is visible, but the sound waits for a show; when one show triggers both, initState goes first.
// If no bloc is found, the flag stays false and a later show or parent change tries again.
bool CourseResultsScreen::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (!initialised_ && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) &&
      maybeReadProvided<CourseScreenBloc>(this))
    initState();
  if (initialised_ && !played_ && event->type() == QEvent::Show) {
    played_ = true;
    player_->setVolume(1);
    player_->setSource(Images::audioSignal);
    player_->play();
  }
  return handled;
}

void CourseResultsScreen::initState() {
  initialised_ = true;
  run_ = readProvided<CourseScreenBloc>(this);
  // The run is summarised once; later ticks of the holder leave the columns as they are.
  columns_ = courseRunSummary(run_->chartPoints);
  grade_ = runGrade(run_->resultPercentage);
  // Bound last, because render reads run_, columns_ and grade_.
  bind(this, run_, {.build = [this](const std::shared_ptr<const CourseScreenState>&) { render(); }});
}

// Rebuilds the whole body on each call. Until they are reassigned below, steps_, chart_, title_
// and text_ still point to deleted widgets, so they must not be read earlier; pointers obtained
// from pillars() or stepIndicator() also end with the next rebuild.
void CourseResultsScreen::render() {
  const S& texts = S::ofOrCurrent(this);
  QLayout* rows = body_->layout();
  // Taking an item out of the layout leaves its widget alive under body_, so the widget is deleted
  // as well, together with its children.
  while (QLayoutItem* item = rows->takeAt(0)) {
    delete item->widget();
    delete item->layout();
    delete item;
  }
  auto* column = static_cast<QVBoxLayout*>(rows);
  column->setContentsMargins(0, 24, 0, 24);
  column->setSpacing(0);
  steps_ = new StepCourseIndicator(course_, *run_, body_);
  column->addWidget(steps_);
  column->addSpacing(24);

  chart_ = new QWidget(body_);
  auto* chartRows = new QVBoxLayout(chart_);
  chartRows->setContentsMargins(int(24_w), 0, int(24_w), 0);
  chartRows->setSpacing(0);
  chartRows->addWidget(plain(texts.trainings_level() + QLatin1Char(' ') + QString::number(run_->level),
                             AppTypography::captionBig(), QColor(255, 255, 255, 153), chart_));
  chartRows->addSpacing(4);
  chartRows->addWidget(plain(texts.trainings_graphExplanation(QString::number(run_->threshold, 'f', 2)),
                             AppTypography::body(), QColor(255, 255, 255, 153), chart_));
  chartRows->addSpacing(24);
  auto* pillars = new QWidget(chart_);
  pillars->setObjectName(QStringLiteral("courseResultsColumns"));
  // Fits a pillar of 300, the spacing of 8 and 28 for the label below.
  pillars->setFixedHeight(336);
  auto* pillarRow = new QHBoxLayout(pillars);
  pillarRow->setContentsMargins(0, 0, 0, 0);
  // Equal stretch shares the row's width evenly between the columns. Labels count from 1, so index
  // 0 is minute 1; with no columns the row stays empty at its fixed height.
  for (std::size_t k = 0; k < columns_.size(); ++k) {
    auto* cell = new QWidget(pillars);
    auto* cellRows = new QVBoxLayout(cell);
    cellRows->setContentsMargins(0, 0, 0, 0);
    cellRows->setSpacing(8);
    cellRows->addStretch(1);
    cellRows->addWidget(new Pillar(columns_[k].value, cell), 0, Qt::AlignHCenter);
    auto* label = plain(QString::number(k + 1) + texts.global_m(), AppTypography::captionSmall(),
                        QColor(255, 255, 255, 153), cell);
    label->setObjectName(QStringLiteral("columnLabel"));
    label->setAlignment(Qt::AlignHCenter);
    cellRows->addWidget(label);
    pillarRow->addWidget(cell, 1);
  }
  chartRows->addWidget(pillars);
  chartRows->addSpacing(24);
  auto* legend = new QHBoxLayout;
  legend->addStretch(1);
  auto legendItem = [&](const QColor& color, const QString& text) {
    legend->addWidget(new LegendPoint(color, chart_));
    legend->addSpacing(4);
    auto* label = plain(text, AppTypography::captionBig(), QColor(255, 255, 255, 153), chart_);
    label->setWordWrap(false);
    legend->addWidget(label);
  };
  // The two legend colours repeat the top stops of the gradients in Pillar::paintEvent, so they
  // have to change together.
  legendItem(QColor::fromRgba(0xFFFF626Au), texts.trainings_below());
  legend->addSpacing(28);
  legendItem(QColor::fromRgba(0xFF8BFF89u), texts.trainings_above());
  chartRows->addLayout(legend);
  column->addWidget(chart_);
  column->addSpacing(40);

  const QColor colour = gradeColor(grade_);
  auto* card = new ResultDescCard(colour, body_);
  auto* cardRows = new QVBoxLayout(card);
  cardRows->setContentsMargins(int(28_w), 24, int(28_w), 24);
  cardRows->setSpacing(4);
  title_ = plain(resultTitle(grade_, texts), AppTypography::heading1(), colour, card);
  cardRows->addWidget(title_);
  // A run without a stressCourse hands the description a delay of 0.
  const std::int64_t delay = run_->stressCourse ? run_->stressCourse->delay : 0;
  text_ = plain(resultDescription(grade_, resultPercent(run_->resultPercentage), delay, texts), AppTypography::body(),
                QColor(255, 255, 255, 153), card);
  cardRows->addWidget(text_);
  column->addWidget(card);
  column->addStretch(1);
}

std::vector<Pillar*> CourseResultsScreen::pillars() const {
  std::vector<Pillar*> out;
  for (auto* p : body_->findChildren<Pillar*>()) out.push_back(p);
  return out;
}

// Finds the labels by the object name set in render, so the two strings must stay equal.
QStringList CourseResultsScreen::columnLabels() const {
  QStringList out;
  for (auto* label : body_->findChildren<QLabel*>(QStringLiteral("columnLabel"))) out << label->text();
  return out;
}

QString CourseResultsScreen::resultTitleText() const { return title_ ? title_->text() : QString(); }
QString CourseResultsScreen::resultText() const { return text_ ? text_->text() : QString(); }

// run_ is null if initState has not run, and the device bloc may be absent, so both are checked.
// The bloc is looked up through this widget, hence before the navigation that leaves the screen.
void CourseResultsScreen::onClose() {
  if (run_) run_->chartPoints.clear();
  if (auto device = maybeReadProvided<DeviceScreenBloc>(this)) device->isCourseRunning = false;
  main_flow::startWithMain(2);
}
