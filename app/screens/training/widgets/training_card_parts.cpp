/*
 * Supplies the building blocks of the training cards: small factories and a frame painter for
 * state lines, widgets that paint a dot, a box or a rounded picture, and a label that limits its
 * lines. The painting widgets draw from fixed measures and their own size. LineLimitedLabel does
 * more: shownAt computes the cut text for a width from the full text, and the height calculation,
 * the resize handler and setFullText all go through it, so the measured and the displayed text
 * agree.
 */
#include "app/screens/training/widgets/training_card_parts.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>

#include "app/component_library/kit_label.h"
#include "app/gui/asset_gen_image.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

using namespace design_literals;

namespace {

// The width the text of `label`, `width` wide, may take.
int textRoom(const QLabel& label, int width) {
  // Both the label's own margin and its contents margins reduce the room. The floor of 1 keeps the
  // line width positive for a label that has no width yet.
  const QMargins margins = label.contentsMargins();
  return std::max(1, width - 2 * label.margin() - margins.left() - margins.right());
}

QColor whiteAt(double opacity) {
  QColor color(Qt::white);
  color.setAlphaF(static_cast<float>(opacity));
  return color;
}

}  // namespace

QLabel* stateLineCaption(const QString& text, QWidget* parent) {
  auto* label = kitLabel(text, AppTypography::captionBigWhite(), Qt::white, parent);
  label->setWordWrap(false);
  label->setTextFormat(Qt::PlainText);
  return label;
}

QWidget* stateLineIcon(const SvgGenImage& image, QWidget* parent) {
  auto* view = image.svg(Qt::white, 16_w, 16_w, parent);
  view->setFixedSize(qRound(16_w), qRound(16_w));
  return view;
}

// Opens its own painter on the widget, so call it from that widget's paintEvent and with no other
// painter active on it.
void paintStateLineFrame(QWidget& line) {
  QPainter painter(&line);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(whiteAt(0.1), 1));
  // A 1-pixel pen is centred on its path. Moving the path in by half a pixel puts the line on
  // whole pixels inside the widget.
  painter.drawRoundedRect(QRectF(line.rect()).adjusted(0.5, 0.5, -0.5, -0.5), 24_r, 24_r);
}

DotSeparator::DotSeparator(QWidget* parent) : QWidget(parent) { setFixedSize(qRound(18_w), qRound(16_w)); }

void DotSeparator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawEllipse(QPointF(width() / 2.0, height() / 2.0), 1_w, 1_w);
}

void TrainingCardBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(whiteAt(0.1), 1));
  painter.setBrush(QColor(AppColors::kCardBackground));
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 40_r, 40_r);
}

RoundedPicture::RoundedPicture(QPixmap pixmap, double side, double radius, QWidget* parent)
    : QWidget(parent), pixmap_(std::move(pixmap)), radius_(radius) {
  setFixedSize(qRound(side), qRound(side));
}

void RoundedPicture::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), radius_, radius_);
  painter.setClipPath(clip);
  // A null pixmap is skipped, which leaves the border alone visible. The clip trims whatever part
  // of a covering picture falls outside the rounded square.
  if (!pixmap_.isNull())
    painter.drawPixmap(fittedRect(pixmap_.size(), QRectF(rect()), ImageFit::cover), pixmap_, QRectF(pixmap_.rect()));
  // The border is drawn without the clip, so its smoothed outer edge is not cut along the same
  // curve.
  painter.setClipping(false);
  painter.setPen(QPen(whiteAt(0.1), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
}

// A limit below 1 is raised to 1, which shownAt relies on when it compares against maxLines_ - 1.
// The whole text is set at first, and the first resize replaces it with the cut one.
LineLimitedLabel::LineLimitedLabel(QString text, int maxLines, const TextStyle& style, const QColor& color,
                                   QWidget* parent)
    : QLabel(parent), fullText_(std::move(text)), maxLines_(std::max(1, maxLines)) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setFont(style.font(font()));
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, color);
  setPalette(palette);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Without this flag on the size policy a layout would not ask heightForWidth for the height of
  // the wrapped lines.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setText(fullText_);
}

void LineLimitedLabel::setFullText(const QString& text) {
  if (text == fullText_) return;
  fullText_ = text;
  setText(shownAt(width()));
  // New text may need another number of lines, so the layout has to ask for the height again.
  updateGeometry();
}

QString LineLimitedLabel::shownAt(int width) const {
  const int room = textRoom(*this, width);
  QTextLayout layout(fullText_, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QStringList lines;
  int cutAt = -1;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(room);
    // Reached when one more line exists after the first maxLines_ - 1. Everything from its start
    // belongs to the last line shown.
    if (lines.size() == maxLines_ - 1) {
      cutAt = line.textStart();
      break;
    }
    // Trimming removes the space at which the line was broken, as a newline takes its place.
    lines << fullText_.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  // The test is for below zero because 0 is a real cut position: with a limit of one line the
  // remainder starts at the first character.
  if (cutAt < 0) return fullText_;
  const QString rest = fullText_.mid(cutAt).simplified();
  // The rest fits on the last line as it stands, or it is cut with an ellipsis.
  lines << fontMetrics().elidedText(rest, Qt::ElideRight, room);
  return lines.join(QLatin1Char('\n'));
}

// Measures the text as it would be cut at this width, so the answer holds before the label is
// resized to it. The very tall box keeps the height from limiting the measurement, and the margins
// that textRoom removed at the sides are added here at top and bottom.
int LineLimitedLabel::heightForWidth(int width) const {
  const int room = textRoom(*this, width);
  // Measured from the top: a vertical alignment in a tall box would place the lines at a
  // fraction of a pixel and round their box up by one more pixel.
  const int horizontal = int(alignment() & Qt::AlignHorizontal_Mask);
  const QRect box =
      fontMetrics().boundingRect(QRect(0, 0, room, 1 << 20), Qt::TextWordWrap | horizontal, shownAt(width));
  return box.height() + 2 * margin() + contentsMargins().top() + contentsMargins().bottom();
}

// Takes the width QLabel prefers and pairs it with the height of the limited lines at that width.
QSize LineLimitedLabel::sizeHint() const {
  const int width = QLabel::sizeHint().width();
  return {width, heightForWidth(width)};
}

// Kept small, about four characters by one line, so a layout can narrow the label and let the text
// be cut.
QSize LineLimitedLabel::minimumSizeHint() const {
  return {fontMetrics().averageCharWidth() * 4, fontMetrics().height()};
}

void LineLimitedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  const QString shown = shownAt(width());
  // setText makes the layout work again, so it is called just when the cut changes; otherwise a
  // resize could keep causing the next one.
  if (shown != text()) setText(shown);
}
