/*
 * Shows the menu's title, its close button and a card that is either the connected device or a
 * prompt to connect one. States from DeviceScreenBloc reach the card through bind: listen records
 * a connection change, buildWhen decides whether to rebuild, and follow takes the values and calls
 * render, which replaces the card's content. The glow takes another path: the card emits
 * glowMoved, and the surrounding page calls paintGlow from its own painting. The blurred picture
 * is kept between paints because making it is costly.
 */
#include "app/screens/menu/profile_header_widget.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/component_library/bci_app_bar.h"
#include "app/component_library/bci_pop_up.h"
#include "app/component_library/bci_scale_tap.h"
#include "app/component_library/kit_label.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/images.h"
#include "app/gui/router.h"
#include "app/screens/connect_device/connect_device_flow.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

namespace {

// A circle in white at 10 % with an icon inset in it: the close button's face (32 x 32,
// close icon in white at 60 %) and the invitation's plus (radius 25, plus in blue).
class RoundIcon : public QWidget {
 public:
  RoundIcon(const SvgGenImage& icon, int diameter, int inset, QColor colour, QWidget* parent = nullptr)
      : QWidget(parent), icon_(icon), inset_(inset), colour_(colour) {
    setFixedSize(diameter, diameter);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 26));
    painter.drawEllipse(rect());
    // The inset is taken from both sides: a 32-unit circle with inset 8 leaves 16 for the icon,
    // and 50 with inset 15 leaves 20.
    icon_.paint(painter, QRectF(rect()).adjusted(inset_, inset_, -inset_, -inset_), colour_);
  }

 private:
  SvgGenImage icon_;
  int inset_;
  QColor colour_;
};

QColor whiteAt60() {
  QColor colour(Qt::white);
  colour.setAlphaF(0.6);
  return colour;
}

// No value means no glow: the constructor then picks a transparent colour, and paintGlow stops at
// its zero alpha.
std::optional<QColor> glowOf(BciDeviceType type) {
  switch (type) {
    case BciDeviceType::OrvaneBand: return QColor(0xFF9DC4FF);
    case BciDeviceType::OrvaneHeadphones: return QColor(0xFFFF626A);
    default: return std::nullopt;
  }
}

}  // namespace

DeviceComponent::DeviceComponent(BciDeviceType type, int batteryLevel, QWidget* parent)
    : QWidget(parent), imagePath_(DeviceTypeName::bigImagePath(type)) {
  if (auto colour = glowOf(type)) {
    glow_ = *colour;
    glow_.setAlphaF(0.3);
  } else {
    glow_ = Qt::transparent;
  }
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addStretch(1);
  column->addWidget(AssetGenImage(qPrintable(imagePath_)).image(std::nullopt, units::h(180), ImageFit::contain, this),
                    0, Qt::AlignHCenter);
  column->addSpacing(15);
  name_ = kitLabel(DeviceTypeName::title(type, S::current()), AppTypography::body(), Qt::white, this);
  name_->setAlignment(Qt::AlignCenter);
  column->addWidget(name_);
  column->addSpacing(4);
  battery_ = new BciBatteryIndicator(batteryLevel, this);
  column->addWidget(battery_, 0, Qt::AlignHCenter);
  column->addStretch(1);
}

namespace {

// A 130-pixel shadow blur is a Gaussian of sigma about 76; three sigmas hold all of it
// that shows.
constexpr double kGlowSigma = 130 * 0.57735 + 0.5;
// The margin is 228 on each side, so a box of 300 x 200 needs a picture of 756 x 656.
constexpr int kGlowSpread = 3 * 76;

}  // namespace

// `page` must be an ancestor of this widget, because mapTo and isVisibleTo work up the parent
// chain.
void DeviceComponent::paintGlow(QPainter& painter, const QWidget* page) const {
  if (glow_.alpha() == 0 || !isVisibleTo(page) || size().isEmpty()) return;
  const qreal ratio = page->devicePixelRatioF();
  // While a press shrinks the card the blur made for its full size is drawn smaller; it
  // is made again for a box of another size, or for another pixel ratio.
  const bool near =
      std::abs(glowBox_.width() - width()) <= width() / 10 && std::abs(glowBox_.height() - height()) <= height() / 10;
  // The tolerance is a tenth of the current size. A box 300 wide pressed to 0.97 is 291; the
  // difference of 9 is within 29, so the picture is reused. Without this margin every step of a
  // press would blur anew.
  if (glowPicture_.isNull() || !near || glowPicture_.devicePixelRatio() != ratio) {
    glowPicture_ = blurredBox(size(), kGlowSpread, glow_, ratio);
    glowBox_ = size();
  }
  const QPointF topLeft = QPointF(mapTo(page, QPoint())) - QPointF(kGlowSpread, kGlowSpread);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // The target follows the present size, so a reused picture is scaled to the shrunken card.
  painter.drawImage(QRectF(topLeft, QSizeF(size() + QSize(2, 2) * kGlowSpread)), glowPicture_);
}

// The glow is the box's own soft shadow, drawn under the card: the box itself is
// transparent, so a shadow effect cast from its pixels would show nothing around it.
// The fully rounded box, `spread` in from every side of the picture, is blurred as the
// 130-pixel shadow blur is, on a quarter-size copy with three box passes.
QImage DeviceComponent::blurredBox(QSize box, int spread, QColor colour, qreal ratio) {
  constexpr int kScale = 4;
  // Three box passes of width w have a variance of (w * w - 1) / 4. Solving that for the wanted
  // sigma gives w, and the radius is (w - 1) / 2. Here sigma is about 75.56, or 18.89 at quarter
  // size, which gives a radius of 18 and a window of 37.
  const int radius = std::max(1, qRound(std::sqrt(4 * (kGlowSigma / kScale) * (kGlowSigma / kScale) + 1) / 2 - 0.5));
  const QSize size = box + QSize(2, 2) * spread;
  // Rounds up so that the last partial block keeps a pixel: 757 becomes 190, not 189.
  const QSize small((size.width() + kScale - 1) / kScale, (size.height() + kScale - 1) / kScale);
  // A null image is returned for an empty box, before any painting on it is tried.
  if (box.isEmpty()) return {};
  QImage alpha(small, QImage::Format_Alpha8);
  alpha.fill(0);
  {
    // The inner block ends the painter before the passes below read and write the image's bytes
    // directly.
    QPainter painter(&alpha);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    const QRectF shape(QPointF(spread, spread) / kScale, QSizeF(box) / kScale);
    // Half the shorter side as corner radius turns the box into a pill, or a circle when it is
    // square.
    const double corner = std::min(shape.width(), shape.height()) / 2.0;
    painter.drawRoundedRect(shape, corner, corner);
  }
  // Three passes of a running box sum, rows then columns; outside the box counts as empty.
  std::vector<int> line;
  // `at` returns a reference to one byte, so the same code serves rows and columns. Each line is
  // copied first, because the sum still needs old values that the loop has already overwritten in
  // the image.
  const auto pass = [&](int count, int length, auto at) {
    line.resize(std::size_t(length));
    for (int i = 0; i < count; ++i) {
      for (int j = 0; j < length; ++j) line[std::size_t(j)] = at(i, j);
      int sum = 0;
      // Starts with the first `radius` values; the loop then adds the one entering on the right
      // and drops the one leaving on the left. With radius 18, position 0 sums indices 0 to 18.
      for (int j = 0; j < std::min(radius, length); ++j) sum += line[std::size_t(j)];
      for (int j = 0; j < length; ++j) {
        if (j + radius < length) sum += line[std::size_t(j + radius)];
        if (j - radius - 1 >= 0) sum -= line[std::size_t(j - radius - 1)];
        // Divides by the full window even at the edges, which is what makes the outside count as
        // empty. The average of bytes can't exceed 255, so the cast loses nothing but the
        // fraction.
        at(i, j) = uchar(sum / (2 * radius + 1));
      }
    }
  };
  for (int round = 0; round < 3; ++round) {
    pass(small.height(), small.width(), [&](int y, int x) -> uchar& { return alpha.scanLine(y)[x]; });
    pass(small.width(), small.height(), [&](int x, int y) -> uchar& { return alpha.scanLine(y)[x]; });
  }
  QImage tinted(small, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < small.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(tinted.scanLine(y));
    for (int x = 0; x < small.width(); ++x) {
      const int a = alpha.scanLine(y)[x] * colour.alpha() / 255;
      // The premultiplied format wants colour channels already scaled by alpha. With a = 51, a red
      // of 200 is stored as 40.
      row[x] = qRgba(colour.red() * a / 255, colour.green() * a / 255, colour.blue() * a / 255, a);
    }
  }
  // Scales to device pixels and then declares the ratio: a logical width of 756 at ratio 2 holds
  // 1512 pixels.
  QImage result = tinted.scaled(size * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  result.setDevicePixelRatio(ratio);
  return result;
}

QString DeviceComponent::name() const { return name_->text(); }
int DeviceComponent::batteryLevel() const { return battery_->level(); }

GeneralMenuDeviceInfo::GeneralMenuDeviceInfo(QWidget* parent) : QWidget(parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 28, 0, 28);
  content_ = new QWidget();
  content_->setFixedHeight(250);
  content_->installEventFilter(this);  // the press shrinks the card, and the glow follows it
  contentLayout_ = new QVBoxLayout(content_);
  contentLayout_->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new BciScaleTap(
      content_, [this] { tap(); }, 0.97, this));
  // Gives the card content before the first state arrives; follow renders again once the holder
  // can be read.
  render();
  bind<DeviceScreenBloc>(this, {.build = [this](const DeviceScreenStatePtr& state) { follow(state); },
                                .buildWhen =
                                    [this](const DeviceScreenStatePtr&, const DeviceScreenStatePtr& current) {
                                      // Rebuilds for a changed connection or a battery update. A
                                      // connection state that repeats the known one leaves the
                                      // flag false, so the card isn't torn down for nothing.
                                      return connectedChanged_ ||
                                             stateAs<DeviceBatteryUpdatedState>(current.get()) != nullptr;
                                    },
                                .listen =
                                    [this](const DeviceScreenStatePtr& state) {
                                      if (!state || !state->is<DeviceConnectionReceivedState>()) return;
                                      // Just the value 1 counts as connected; any other value
                                      // shows the prompt.
                                      const bool now = state->connectionState == 1;
                                      connectedChanged_ = now != connected_;
                                      connected_ = now;
                                    }});
}

void GeneralMenuDeviceInfo::follow(const DeviceScreenStatePtr& state) {
  auto device = maybeReadProvided<DeviceScreenBloc>(this);
  // The model and the connection are read from the holder once, at the first call that finds it.
  // Later connection changes come in through listen.
  if (!started_ && device) {
    started_ = true;
    model_ = device->deviceModel();
    connected_ = device->isDeviceConnected();
  }
  connectedChanged_ = false;
  // The state's own level wins, then the holder's, then 0 when there is neither.
  battery_ = state && state->batteryLevel ? *state->batteryLevel : (device ? device->batteryLevel() : 0);
  render();
}

void GeneralMenuDeviceInfo::render() {
  while (QLayoutItem* item = contentLayout_->takeAt(0)) {
    // Deleting a layout item leaves its widget alive, so the widget is removed separately.
    // deleteLater lets an event still running in it finish first.
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  component_ = nullptr;
  connectLabel_ = nullptr;
  // Asks for a repaint even when no device follows; otherwise the old glow would stay on the page.
  // The pointer to the old card is cleared first, so nobody paints from it.
  emit glowMoved();
  if (connected_) {
    component_ = new DeviceComponent(model_ ? model_->deviceType : BciDeviceType::Unknown, battery_, content_);
    // Installed before the layout places the card, so its first move and resize also repaint the
    // glow.
    component_->installEventFilter(this);
    contentLayout_->addWidget(component_);
    return;
  }
  contentLayout_->addStretch(1);
  contentLayout_->addWidget(new RoundIcon(Assets::svg::addPlus, 50, 15, QColor(0xFF9DC4FF), content_), 0,
                            Qt::AlignHCenter);
  contentLayout_->addSpacing(16);
  connectLabel_ = kitLabel(S::current().profile_connectDevice(), AppTypography::body(), Qt::white, content_);
  connectLabel_->setAlignment(Qt::AlignCenter);
  contentLayout_->addWidget(connectLabel_);
  contentLayout_->addStretch(1);
}

// Watches both content_ and the card in it, since moving content_ leaves the card's position
// inside it unchanged. The event is passed on, not consumed.
bool GeneralMenuDeviceInfo::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide: emit glowMoved(); break;
    default: break;
  }
  return QWidget::eventFilter(watched, event);
}

void GeneralMenuDeviceInfo::tap() {
  if (connected_) {
    connect_device_flow::goToElectrodesConnect(false);
  } else {
    connect_device_flow::goToDeviceConnect();
  }
}

ProfileHeaderWidget::ProfileHeaderWidget(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(qRound(units::w(28)), qRound(units::h(24)), qRound(units::w(28)), qRound(units::h(12)));
  column->setSpacing(0);
  auto* row = new QHBoxLayout();
  title_ = kitLabel(S::current().profile_settings(), AppTypography::heading1(), Qt::white, this);
  row->addWidget(title_, 1);
  close_ = new BciScaleTap(
      new RoundIcon(Assets::svg::close, 32, 8, whiteAt60()), [] { appRouter.goBack(); }, 0.97, this);
  row->addWidget(close_, 0, Qt::AlignVCenter);
  column->addLayout(row);
  deviceInfo_ = new GeneralMenuDeviceInfo(this);
  column->addWidget(deviceInfo_);
}

// The device's name is read when its widget is built, so a new language needs the content rebuilt
// rather than one label set.
void GeneralMenuDeviceInfo::retranslate() { render(); }

void ProfileHeaderWidget::retranslate() {
  title_->setText(S::current().profile_settings());
  deviceInfo_->retranslate();
}
