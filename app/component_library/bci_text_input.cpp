/*
 * Stacks a label, an edit row and an error line, and paints the underline itself. Typing only
 * reports to onChanged; validate() alone sets invalid_, which the error line and the underline
 * colour follow. Focus belongs to the inner edit, so an event filter on it triggers the repaint of
 * the underline.
 */
#include "app/component_library/bci_text_input.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

BciTextInput::BciTextInput(BciTextInputOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  using namespace design_literals;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);

  label_ = new QLabel(options_.labelText, this);
  label_->setFont(AppTypography::captionBig().font(label_->font()));
  label_->setStyleSheet(QStringLiteral("color: rgba(255,255,255,153);"));
  column->addWidget(label_);

  auto* row = new QHBoxLayout;
  row->setContentsMargins(qRound(8_w), qRound(10_h), qRound(8_w), qRound(10_h));
  edit_ = new QLineEdit(this);
  edit_->setFrame(false);
  edit_->setPlaceholderText(options_.hintText);
  edit_->setAlignment(options_.textAlign | Qt::AlignVCenter);
  edit_->setFont(AppTypography::body().font(edit_->font()));
  edit_->setReadOnly(options_.isReadOnly);
  // A disabled edit cannot take focus either, so a read-only field keeps its idle underline.
  edit_->setEnabled(!options_.isReadOnly);
  if (options_.maxLength) edit_->setMaxLength(*options_.maxLength);
  if (options_.obscureText) edit_->setEchoMode(QLineEdit::Password);
  const QColor text = options_.textColor.value_or(Qt::white);
  // HexArgb writes the alpha too, as in #ffffffff for opaque white; the plain name would drop a
  // translucent colour's alpha.
  edit_->setStyleSheet(
      QStringLiteral("QLineEdit { background: transparent; color: %1; }").arg(text.name(QColor::HexArgb)));
  edit_->installEventFilter(this);
  row->addWidget(edit_, 1);
  if (options_.suffix) {
    options_.suffix->setMinimumHeight(20);
    // Once the row joins the column below, Qt makes the suffix a child of this widget, which then
    // deletes it.
    row->addWidget(options_.suffix);
  }
  column->addLayout(row);

  error_ = new QLabel(this);
  error_->setFont(AppTypography::captionBig().font(error_->font()));
  error_->setStyleSheet(QStringLiteral("color: #FF626A;"));
  if (options_.reserveErrorLine) {
    QSizePolicy policy = error_->sizePolicy();
    // A hidden widget normally gives up its place in the layout; this keeps it.
    policy.setRetainSizeWhenHidden(true);
    error_->setSizePolicy(policy);
    error_->setMinimumHeight(QFontMetrics(error_->font()).height());
  }
  error_->hide();
  column->addWidget(error_);

  // textChanged also fires when code sets the text through controller(), so onChanged hears those
  // changes as well.
  connect(edit_, &QLineEdit::textChanged, this, [this](const QString& value) {
    label_->setVisible(!options_.labelText.isEmpty());
    if (options_.onChanged) options_.onChanged(value);
  });
}

bool BciTextInput::validate() {
  std::optional<QString> message;
  if (options_.validator) message = options_.validator(edit_->text());
  // A message that is present but empty still marks the value invalid; without a validator every
  // value passes.
  invalid_ = message.has_value();
  error_->setText(message.value_or(QString()));
  error_->setVisible(invalid_);
  update();
  return !invalid_;
}

QColor BciTextInput::underlineColor() const {
  if (invalid_) return QColor(0xFFFF626A);
  if (edit_->hasFocus()) return QColor(0xFF9DC4FF);
  return QColor::fromRgba(0x3DFFFFFF);
}

void BciTextInput::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The offset equals the row's bottom margin, which puts the line at the row's lower edge, above
  // the error text.
  const int y = edit_->geometry().bottom() + qRound(units::h(10));
  painter.fillRect(QRect(0, y, width(), 1), underlineColor());
}

bool BciTextInput::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
  return QWidget::eventFilter(watched, event);
}
