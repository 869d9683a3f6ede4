/*
 * Draws the electrode check and decides when it closes. The first show that finds a device session
 * binds the screen to it; device states then run rebuild, which updates the picture, replaces the
 * panel and resets the footer. In lost-contact mode the countdown's values also redraw the footer
 * and can end the screen. Returning contact, an expired countdown and the disconnect buttons go
 * through leave, whose closing flag lets that exit happen once, while the back key and the Back
 * button go straight to the router.
 */
#include "app/screens/connect_device/electrodes_connect_screen.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

#include "app/bloc/auth/auth_cubit.h"
#include "app/bloc/connect_device/disconnect_electrodes_cubit.h"
#include "app/bloc/device/device_screen_bloc.h"
#include "app/component_library/bci_progress_indicator.h"
#include "app/component_library/kit_label.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/images.h"
#include "app/gui/router.h"
#include "app/gui/widget_scope.h"
#include "app/screens/calibration/calibration_flow.h"
#include "app/screens/connect_device/connect_device_flow.h"
#include "app/screens/connect_device/connect_device_kit.h"
#include "app/screens/connect_device/electrode_rules.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"
#include "app/utils/scheduler.h"

using namespace std::chrono_literals;

namespace {

constexpr double kBox = 300;             // the picture box, in units
constexpr double kPicture = 0.8 * kBox;  // w of the tables
constexpr double kDotRadius = 3.5;

// A child of `size` placed in the box by distances from its edges; an absent horizontal
// pair centres it across.
struct Place {
  std::optional<double> left = {}, right = {}, top = {}, bottom = {};
};

// Turns edge distances into a rectangle in box units. Left wins over right and top over bottom,
// and an axis without a distance is centred. A right or bottom distance is measured to the child's
// far edge, so its size is subtracted too: a 7-unit dot with right = 195 starts at 300 - 195 - 7 =
// 98.
QRectF placed(const Place& place, QSizeF size) {
  double x = (kBox - size.width()) / 2;
  if (place.left)
    x = *place.left;
  else if (place.right)
    x = kBox - *place.right - size.width();
  double y = (kBox - size.height()) / 2;
  if (place.top)
    y = *place.top;
  else if (place.bottom)
    y = kBox - *place.bottom - size.height();
  return {QPointF(x, y), size};
}

// Gives the edge distances of a dot, not its centre; dotCentre adds the radius through placed.
// Opposite dots use equal distances from opposite edges, which keeps them symmetric: on the
// headband dot 0 is centred at x = 101.5 and dot 3 at 198.5, which add up to 300.
Place dotPlace(HeadPictureWidget::Kind kind, int index) {
  const double x = kBox;
  if (kind == HeadPictureWidget::Kind::headband) {
    switch (index) {
      case 0: return {.right = 0.65 * x, .bottom = 0.60 * x};
      case 1: return {.right = 0.55 * x, .top = 0.41 * x};
      case 2: return {.left = 0.55 * x, .top = 0.41 * x};
      default: return {.left = 0.65 * x, .bottom = 0.60 * x};
    }
  }
  switch (index) {
    // The two on the band sit 0.18 of the drawing's side below the drawing's top, which lies
    // at the bottom of the box: counted from the box's top they would float above the band.
    case 0: return {.left = 0.75 * x, .bottom = 0.39 * x};
    // The drawing's top is at 300 - 240 = 60, so these dots start at 60 + 0.18 * 240 = 103.2. The
    // offset must agree with drawingBox, or the dots slide off the band.
    case 1: return {.left = 0.62 * x, .top = (kBox - kPicture) + 0.18 * kPicture};
    case 2: return {.right = 0.62 * x, .top = (kBox - kPicture) + 0.18 * kPicture};
    default: return {.right = 0.75 * x, .bottom = 0.39 * x};
  }
}

// Headband distances are fractions of the 240-unit drawing, while the headphones' side marks use
// the 300-unit box. An index other than 0 or 3 gets the middle mark, centred across. Negative
// distances start a mark outside the box, where paintEvent clips it.
Place arrowPlace(HeadPictureWidget::Kind kind, int index) {
  const double w = kPicture;
  if (kind == HeadPictureWidget::Kind::headband) {
    if (index == 0) return {.left = 0.10 * w, .top = 0.17 * w};
    if (index == 3) return {.right = 0.10 * w, .top = 0.17 * w};
    return {.top = 0.45 * w};
  }
  if (index == 0) return {.left = -5.0, .top = 0.36 * kBox};
  if (index == 3) return {.right = -5.0, .top = 0.36 * kBox};
  return {.top = -70.0};
}

}  // namespace

// ---- Head picture ------------------------------------------------------------------------

HeadPictureWidget::HeadPictureWidget(Kind kind, std::function<double()> animatedValue, QWidget* parent)
    : QWidget(parent), kind_(kind), animatedValue_(std::move(animatedValue)) {
  // The paint covers only part of the widget, so the parent's background has to show through the
  // rest.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void HeadPictureWidget::setFlags(std::vector<bool> flags) {
  flags_ = std::move(flags);
  update();
}

std::vector<int> HeadPictureWidget::arrows() const {
  std::vector<int> shown;
  // Index 1 stands for the group of 1 and 2; adding 2 here would draw the same middle mark twice.
  for (int index : {0, 1, 3})
    if (electrodes::checkElectrodeButtonActivation(flags_, index)) shown.push_back(index);
  return shown;
}

QPointF HeadPictureWidget::dotCentre(Kind kind, int index) {
  return placed(dotPlace(kind, index), QSizeF(2 * kDotRadius, 2 * kDotRadius)).center();
}

QRectF HeadPictureWidget::drawingBox(Kind kind) {
  // Leaves (300 - 240) / 2 = 30 units above the headband drawing and all 60 above the headphones,
  // which puts the latter on the box's bottom edge.
  const double top = kind == Kind::headband ? (kBox - kPicture) / 2 : kBox - kPicture;
  return {(kBox - kPicture) / 2, top, kPicture, kPicture};
}

Direction HeadPictureWidget::arrowDirection(Kind kind, int index) {
  if (index == 0) return Direction::right;
  if (index == 3) return Direction::left;
  return kind == Kind::headband ? Direction::up : Direction::down;
}

QRectF HeadPictureWidget::arrowBox(Kind kind, int index) {
  return placed(arrowPlace(kind, index), ArrowAnimation::size(arrowDirection(kind, index)));
}

QSize HeadPictureWidget::sizeHint() const {
  const int side = qRound(units::w(kBox));
  return {side, side};
}

// Renders the vector picture only when the side changes, because the arrow animation repaints it
// many times a second. The side is a sufficient cache key since the kind is fixed for the widget's
// life. A null pixmap has width 0 and the caller passes at least 1, so the first paint always
// renders.
const QPixmap& HeadPictureWidget::drawing(int side) {
  if (drawing_.width() != side) {
    drawing_ = QPixmap(side, side);
    drawing_.fill(Qt::transparent);
    QPainter painter(&drawing_);
    painter.setRenderHint(QPainter::Antialiasing);
    const SvgGenImage& picture = kind_ == Kind::headband ? Assets::svg::head : Assets::svg::headPhones;
    picture.paint(painter, QRectF(0, 0, side, side));
  }
  return drawing_;
}

void HeadPictureWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double side = std::min(width(), height());
  // Everything below is computed in box units and multiplied by this factor. A widget of 600 by
  // 450 gives a side of 450, a scale of 1.5 and a shift of 75 pixels to the right, so the square
  // stays centred.
  const double scale = side / kBox;
  painter.translate((width() - side) / 2, (height() - side) / 2);
  painter.setClipRect(QRectF(0, 0, side, side));
  // The drawing: centred for the headband, at the bottom centre for the headphones.
  const QRectF place = drawingBox(kind_);
  painter.drawPixmap(place.topLeft() * scale, drawing(std::max(1, qRound(place.width() * scale))));
  painter.setPen(Qt::NoPen);
  for (int i = 0; i < electrodes::kPictureElectrodes; ++i) {
    painter.setBrush(electrodes::dotColor(flags_, i));
    painter.drawEllipse(dotCentre(kind_, i) * scale, kDotRadius * scale, kDotRadius * scale);
  }
  // Without a callback the marks rest at -5, the same value at which the screen's animation
  // starts.
  const double value = animatedValue_ ? animatedValue_() : -5.0;
  for (int index : arrows()) {
    const QRectF box = arrowBox(kind_, index);
    ArrowAnimation(value, arrowDirection(kind_, index))
        .paint(painter, QRectF(box.topLeft() * scale, box.size() * scale), scale);
  }
}

// ---- Connection panel --------------------------------------------------------------------

CalibrationConnectionWidget::CalibrationConnectionWidget(const std::vector<Resistance>& resistances,
                                                         const std::vector<bool>& flags, bool hasData,
                                                         bool isLostContact, QWidget* parent)
    : QWidget(parent) {
  const S& texts = connectTexts(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(qRound(units::w(16)), qRound(units::h(16)), qRound(units::w(16)), qRound(units::h(16)));
  column->addWidget(kitLabel(texts.device_connection(), AppTypography::heading3(), Qt::white, this));
  auto* row = new QHBoxLayout;
  const int columnWidth = qRound(DesignUnits::screenSize().width() / 4 - units::w(32));
  // Adds one fixed-width cell and records its text in values_, so that list stays in the order of
  // the columns. The icon arrives without a parent and gets one from the layout. The lower bound
  // of 24 keeps the width positive on a narrow screen.
  const auto addColumn = [&](QWidget* icon, const QString& value) {
    auto* cell = new QWidget(this);
    cell->setFixedWidth(std::max(columnWidth, 24));
    auto* lines = new QVBoxLayout(cell);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->addWidget(icon, 0, Qt::AlignHCenter);
    lines->addWidget(centredLabel(value, AppTypography::body(), Qt::white, cell));
    row->addWidget(cell);
    values_.push_back(value);
  };
  row->addStretch(1);
  if (hasData) {
    for (std::size_t i = 0; i < flags.size(); ++i) {
      const SvgGenImage& point = flags[i] ? Assets::svg::greenPoint : Assets::svg::yellowPoint;
      // The two lists may differ in length. The flags decide how many columns there are, and a
      // flag without a resistance shows 0.
      const double ohms = i < resistances.size() ? resistances[i].ohms : 0;
      addColumn(point.svg({}, units::w(24), units::w(24)), QString::number(electrodes::kiloOhms(ohms)));
      row->addStretch(1);
    }
  } else {
    for (int i = 0; i < electrodes::kPictureElectrodes; ++i) {
      addColumn(new BciProgressIndicator(14, 4), QStringLiteral("0"));
      row->addStretch(1);
    }
  }
  column->addLayout(row);
  // The hint's text is chosen in order: lost-contact mode has its own, then existing data with a
  // missing contact asks for a tighter fit, and no data asks to wait.
  const bool lacking = std::find(flags.begin(), flags.end(), false) != flags.end();
  if (lacking || !hasData) {
    hint_ = isLostContact ? texts.disconnect_hint()
                          : (hasData ? texts.device_fitDeviceTightly() : texts.device_waitUntilIndicators());
    auto* hintRow = new QHBoxLayout;
    hintRow->addWidget(Assets::svg::warning.svg({}, units::w(20), units::w(20)), 0, Qt::AlignTop);
    QLabel* hint = kitLabel(hint_, AppTypography::captionSmall(), QColor(255, 255, 255, 178), this);
    hint->setObjectName(QStringLiteral("connectionHint"));
    hintRow->addWidget(hint, 1);
    column->addLayout(hintRow);
  }
}

// ---- Screen ------------------------------------------------------------------------------

ElectrodesConnectScreen::ElectrodesConnectScreen(bool isLostContact, QWidget* parent)
    : QWidget(parent), isLostContact_(isLostContact), animationStart_(appScheduler().now()) {
  // Key events reach a widget only while it has focus, and keyPressEvent relies on them.
  setFocusPolicy(Qt::StrongFocus);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("electrodesContent"));
  content->setStyleSheet(QStringLiteral("#electrodesContent { background: black; }"));
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(qRound(units::w(16)), qRound(units::h(28)), qRound(units::w(16)), 0);
  column_->addWidget(
      kitLabel(connectTexts(this).device_connectElectrodes(), AppTypography::heading2(), Qt::white, content));
  subtitle_ = kitLabel(QString(), AppTypography::body(), QColor(255, 255, 255, 153), content);
  subtitle_->setVisible(!isLostContact_);
  column_->addWidget(subtitle_);
  // This fixed-size holder keeps the picture's place in the column, so rebuild can swap the widget
  // inside without moving the rest. Its 300 units match the picture box.
  headBox_ = new QWidget(content);
  const int side = qRound(units::w(300));
  headBox_->setFixedSize(side, side);
  new QVBoxLayout(headBox_);
  headBox_->layout()->setContentsMargins(0, 0, 0, 0);
  column_->addWidget(headBox_, 0, Qt::AlignHCenter);
  column_->addStretch(1);
  scroll->setWidget(content);
  footer_ = new FooterSlot(this);
  layOutConnectScreen(this, scroll, footer_);
  // The arrows' animation: forward and back without end, redrawn at 60 frames a second.
  frames_ = appScheduler().callEvery(16ms, [this] {
    // The picture does not exist before the first rebuild. Only the marks move, so without one
    // there is nothing to repaint.
    if (head_ && !head_->arrows().empty()) head_->update();
  });
}

ElectrodesConnectScreen::~ElectrodesConnectScreen() = default;

double ElectrodesConnectScreen::animatedValue() const {
  // One cycle lasts 2000 ms, rising for the first half and falling for the second. Both 500 ms and
  // 1500 ms give a phase of 0.5 and so -12.5; 1000 ms gives the far end, -20. The value depends on
  // the clock alone, so a skipped frame does not slow the movement.
  const auto elapsed = (appScheduler().now() - animationStart_).count() % 2000;
  const double phase = elapsed <= 1000 ? elapsed / 1000.0 : (2000 - elapsed) / 1000.0;
  return -5.0 - 15.0 * phase;
}

// A hidden label reads as empty, which covers lost-contact mode and also a screen that is not on
// display yet.
QString ElectrodesConnectScreen::subtitle() const { return subtitle_->isVisible() ? subtitle_->text() : QString(); }

void ElectrodesConnectScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A widget can be shown several times, but binding again would double the reactions to each
  // state. The flag is set only once a session is found, so a show without one leaves the next
  // show free to try again.
  if (initialised_) return;
  bloc_ = maybeReadProvided<DeviceScreenBloc>(this);
  if (!bloc_) return;
  initialised_ = true;
  initState();
}

// Needs bloc_ to be set already, since the footer redraw bound to the countdown reads it. The
// countdown is optional: without its cubit the footer keeps showing 30 and nothing expires.
void ElectrodesConnectScreen::initState() {
  if (isLostContact_) {
    countdown_ = maybeReadProvided<DisconnectElectrodesCubit>(this);
    if (countdown_) {
      countdown_->start();
      bind(this, countdown_,
           {.build = [this](const std::optional<int>&) { rebuildFooter(); },
            .listen = [this](const std::optional<int>& seconds) { onCountdown(seconds); }});
    }
  }
  bind(this, bloc_,
       {.build = [this](const DeviceScreenStatePtr&) { rebuild(); },
        .listen = [this](const DeviceScreenStatePtr& state) { onState(state); }});
}

void ElectrodesConnectScreen::rebuild() {
  const std::optional<DeviceModel> model = bloc_->deviceModel();
  const QString name = model ? model->name : QString();
  subtitle_->setText(model ? electrodes::deviceSubtitle(model->name, model->id) : QString());
  const auto kind =
      electrodes::showsHeadband(name) ? HeadPictureWidget::Kind::headband : HeadPictureWidget::Kind::headphones;
  // The picture is kept while the kind stays the same, which preserves its rendered drawing. With
  // no device model the name is empty, so the headphones are used.
  if (!head_ || head_->kind() != kind) {
    delete head_;
    head_ = new HeadPictureWidget(
        kind, [this] { return animatedValue(); }, headBox_);
    headBox_->layout()->addWidget(head_);
  }
  const std::vector<bool>& flags = bloc_->electrodeContacts();
  head_->setFlags(flags);
  // The old panel is deleted later by the event loop, so it is hidden first; otherwise it would
  // take up room beside the new one until then.
  if (panel_) {
    panel_->hide();
    panel_->deleteLater();
  }
  panel_ = new CalibrationConnectionWidget(bloc_->resistances(), flags, !flags.empty() || !bloc_->resistances().empty(),
                                           isLostContact_);
  // The position is looked up from the picture's holder, which keeps the panel directly below it
  // and above the stretch.
  column_->insertWidget(column_->indexOf(headBox_) + 1, panel_);
  rebuildFooter();
}

// Runs for device states and for countdown values, so it reads the current state afresh each time.
// The button callbacks hold a guarded pointer because they are stored in the footer and must do
// nothing once the screen is gone.
void ElectrodesConnectScreen::rebuildFooter() {
  if (!bloc_) return;
  const S& texts = connectTexts(this);
  QPointer<ElectrodesConnectScreen> self(this);
  const bool sessionRunning = bloc_->onCheckConnectDevice();
  switch (electrodes::footerChoice(isLostContact_, bloc_->electrodeContacts(), bloc_->isMonitoringStarted,
                                   sessionRunning)) {
    case electrodes::FooterChoice::countdown: {
      const int seconds = electrodes::countdownSeconds(countdown_ ? countdown_->state() : std::nullopt);
      footer_->set({.onPressed =
                        [self] {
                          if (self) self->leave(true);
                        },
                    .text = texts.disconnect_after_x_seconds(seconds)});
      return;
    }
    case electrodes::FooterChoice::disconnect:
    case electrodes::FooterChoice::disconnectWithBack: {
      BciFooterButtonOptions options{.onPressed =
                                         [self] {
                                           if (self) self->leave(true);
                                         },
                                     .text = texts.device_disconnect()};
      // Back leaves the session running: it only goes back, without the disconnect that
      // leave(true) performs.
      if (sessionRunning) {
        options.onCancelPressed = [] { appRouter.goBack(); };
        options.cancelText = texts.global_back();
      }
      footer_->set(std::move(options));
      return;
    }
    case electrodes::FooterChoice::next:
      footer_->set({.onPressed =
                        [self] {
                          if (!self) return;
                          auto auth = maybeReadProvided<AuthCubit>(self);
                          // The calibration settings open directly only when the onboarding flag
                          // is set; an absent AuthCubit is treated like an unset flag and leads to
                          // the FAQ.
                          if (auth && auth->onboarding().learnCalibration) {
                            calibration_flow::goToSettings();
                          } else {
                            connect_device_flow::goToFaqDeviceCalibration();
                          }
                        },
                    .text = texts.global_next(),
                    .isLight = true});
      return;
  }
}

void ElectrodesConnectScreen::onState(const DeviceScreenStatePtr& state) {
  // Contact back during monitoring: the countdown stops and the device stays connected.
  if (isLostContact_ && bloc_->isMonitoringStarted && !isLostResistance(*state)) leave(false);
}

void ElectrodesConnectScreen::onCountdown(const std::optional<int>& seconds) {
  // An empty value means no countdown is running and must not close the screen; 1 still waits and
  // 0 leaves.
  if (seconds && *seconds < 1) leave(true);
}

void ElectrodesConnectScreen::leave(bool disconnect) {
  if (closing_) return;
  // Set before the calls below, so that a state or countdown value they trigger cannot come back
  // here and pop a second page.
  closing_ = true;
  if (disconnect)
    if (bloc_) bloc_->disconnectDevice();
  if (countdown_) countdown_->stopTimer();
  appRouter.goBack();
}

void ElectrodesConnectScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Back || event->key() == Qt::Key_Escape) {
    // The back key closes only the normal check; lost contact is left by the screen.
    if (!isLostContact_ && !closing_) appRouter.goBack();
    // Accepted even when the key is refused, because an ignored key event would pass on to the
    // parent widget.
    return event->accept();
  }
  QWidget::keyPressEvent(event);
}
