/*
 * Takes a numeric code through an invisible line edit and shows its length as a row of animated
 * dots. A changed text goes through the digit filter first; only a text that comes out unchanged
 * moves the dots and reaches the callback. The animations do nothing but request a repaint, and
 * painting reads their current values.
 */
#include "app/component_library/bci_pin_code_input.h"

#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>

#include "app/component_library/curves.h"
#include "app/theme/design_units.h"

using namespace std::chrono_literals;

QString pinCodeFilter(const QString& text, int length) {
  QString digits;
  for (QChar c : text) {
    if (digits.size() >= length) break;
    // Compared by range and not with isDigit(), which would also accept the digits of other
    // scripts.
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
  }
  return digits;
}

std::optional<QString> pinCodeValidator(const QString& code) {
  if (code.isEmpty()) return QStringLiteral("Please enter a number");
  return std::nullopt;
}

namespace {

// The hidden field's cursor has no width, so nothing of it is drawn over the dots.
class NoCursorStyle : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    return metric == PM_TextCursorWidth ? 0 : QProxyStyle::pixelMetric(metric, option, widget);
  }
};

}  // namespace

BciPinCodeInput::BciPinCodeInput(std::function<void(const QString&)> onChanged, int length, QWidget* parent)
    : QWidget(parent), onChanged_(std::move(onChanged)), length_(length) {
  edit_ = new QLineEdit(this);
  edit_->setFrame(false);
  edit_->setMaxLength(length_);
  edit_->setInputMethodHints(Qt::ImhDigitsOnly);
  edit_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: transparent; }"));
  edit_->setCursorMoveStyle(Qt::LogicalMoveStyle);
  auto* style = new NoCursorStyle;
  // setStyle() does not take ownership, so the field is made the style's parent and deletes it.
  style->setParent(edit_);
  edit_->setStyle(style);
  QPalette palette = edit_->palette();
  palette.setColor(QPalette::Text, Qt::transparent);
  edit_->setPalette(palette);
  for (int i = 0; i < length_; ++i)
    dots_.push_back(std::make_unique<KitAnimation>(0, 300ms, curves::easeIn, [this] { update(); }));
  connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) {
    const QString filtered = pinCodeFilter(text, length_);
    if (filtered != text) edit_->setText(filtered);
  });
  connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
    const QString filtered = pinCodeFilter(text, length_);
    if (filtered != text) {
      // Setting the filtered text raises this signal again. For 12a the nested call gets 12, fills
      // dots 0 and 1 and reports 12; the outer call stops here, so the callback runs once.
      edit_->setText(filtered);
      return;
    }
    for (int i = 0; i < length_; ++i) dots_[i]->animateTo(i < filtered.size() ? 1 : 0);
    if (onChanged_) onChanged_(filtered);
  });
}

BciPinCodeInput::~BciPinCodeInput() = default;

double BciPinCodeInput::dotSize(int index) const { return 8 + 4 * dots_.at(index)->value(); }

QSize BciPinCodeInput::sizeHint() const { return {390, 72}; }

void BciPinCodeInput::paintEvent(QPaintEvent*) {
  using namespace design_literals;
  const double padding = 28_w;
  edit_->setGeometry(QRect(qRound(padding), 0, qRound(width() - 2 * padding), height()));
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double gap = 16_w;
  // Each dot has a slot of 12 whatever its size, so the row does not move while dots grow. Six
  // dots take 72 plus five gaps.
  const double total = 12.0 * length_ + gap * (length_ - 1);
  double x = (width() - total) / 2;
  for (int i = 0; i < length_; ++i) {
    const double filled = dots_[i]->value();
    const double side = dotSize(i);
    // Halfway through the animation, at 0.5, the alpha is 166 and the side 10.
    QColor color(255, 255, 255, qRound(77 + (255 - 77) * filled));
    QPainterPath dot;
    // A radius of 8 is more than half of the largest side, 12; Qt limits it to half, so the dots
    // are round.
    dot.addRoundedRect(QRectF(x + (12 - side) / 2, (height() - side) / 2, side, side), 8, 8);
    painter.fillPath(dot, color);
    x += 12 + gap;
  }
}
