/*
 * Assembles a button from an optional icon, an optional prefix and a label, centred between two
 * stretches on a painted face. The options are moved into options_ first, and all later steps read
 * them from there. A missing action and isEnabled false are separate states: the first fades the
 * fill at paint time, the second puts an effect over the whole widget and stops the mouse.
 */
#include "app/component_library/bci_button.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "app/component_library/curves.h"
#include "app/gui/asset_gen_image.h"
#include "app/theme/app_typography.h"

class BciButton::Face : public QWidget {
 public:
  explicit Face(BciButton* button) : QWidget(button), button_(button) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 32, 32);
    painter.fillPath(shape, button_->fillColor());
  }

 private:
  BciButton* button_;
};

BciButton::BciButton(BciButtonOptions options, QWidget* parent) : PressableShell(parent), options_(std::move(options)) {
  setPressScale(0.97, curves::decelerate);
  auto* face = new Face(this);
  auto* row = new QHBoxLayout(face);
  row->setContentsMargins(16, 0, 16, 0);
  row->setSpacing(0);
  row->addStretch();
  if (options_.icon) {
    auto* icon = new SvgPictureView(*options_.icon, std::nullopt, face);
    icon->setFixedSize(24, 24);
    row->addWidget(icon);
    row->addSpacing(4);
  }
  if (options_.prefix) {
    // The layout reparents the prefix to the face, which then owns it; a null prefix adds neither
    // widget nor gap.
    row->addWidget(options_.prefix);
    row->addSpacing(4);
  }
  label_ = new QLabel(options_.text, face);
  TextStyle style = AppTypography::bodySemibold().withWeight(600);
  style.height = 1.3;
  label_->setFont(style.font(label_->font()));
  QPalette palette = label_->palette();
  palette.setColor(QPalette::WindowText, options_.textColor.value_or(Qt::white));
  label_->setPalette(palette);
  row->addWidget(label_);
  row->addStretch();

  // A fractional height is cut, not rounded: 48.9 gives 48.
  const int height = static_cast<int>(options_.height.value_or(56));
  face->setMinimumSize(50, height);
  setMinimumSize(50, height);
  setFixedHeight(height);
  setSizePolicy(options_.isFullWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
  setFace(face);
  setOnPressed(options_.onPressed);

  if (!isButtonEnabled()) {
    auto* dim = new QGraphicsOpacityEffect(this);
    dim->setOpacity(0.5);
    setGraphicsEffect(dim);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
}

QColor BciButton::fillColor() const {
  QColor fill = options_.color;
  // Multiplies the colour's own alpha, so 0.6 becomes 0.3. With isEnabled false as well, the
  // effect halves it again to 0.15.
  if (!hasAction()) fill.setAlphaF(fill.alphaF() * 0.5);
  return fill;
}
