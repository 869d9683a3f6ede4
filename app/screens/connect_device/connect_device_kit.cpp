/*
 * Provides the page frame, the replaceable footer and the small painted and text pieces that
 * connection screens are built from. A screen creates a FooterSlot, passes it with its content to
 * layOutConnectScreen() once, and later changes only the buttons through FooterSlot::set().
 */
#include "app/screens/connect_device/connect_device_kit.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/bloc/device/device_screen_bloc.h"
#include "app/component_library/bci_button.h"
#include "app/component_library/kit_label.h"
#include "app/generated/l10n.h"
#include "app/theme/design_units.h"

FooterSlot::FooterSlot(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

void FooterSlot::set(BciFooterButtonOptions options) {
  if (footer_) {
    // set() may be reached from a button of the old footer, so deletion waits for the event loop.
    // Hiding it first takes it out of the layout's space until then.
    footer_->hide();
    footer_->deleteLater();
  }
  footer_ = new BciFooterButton(std::move(options), this);
  layout()->addWidget(footer_);
}

QString FooterSlot::primaryText() const { return footer_ ? footer_->primary()->text() : QString(); }

bool FooterSlot::primaryEnabled() const {
  // Before the first set() there is no footer, and the answer is false.
  return footer_ && footer_->primary()->isButtonEnabled() && footer_->primary()->hasAction();
}

bool FooterSlot::hasSecondary() const { return footer_ && footer_->secondary(); }

void SelectableCardFace::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(selected_ ? QColor(0xFF363636) : QColor(0xFF1E1E1E));
  painter.drawRoundedRect(rect(), units::r(24), units::r(24));
}

void layOutConnectScreen(QWidget* screen, QWidget* content, QWidget* footer) {
  QPalette palette = screen->palette();
  palette.setColor(QPalette::Window, Qt::black);
  screen->setPalette(palette);
  // Without this flag a child widget does not paint its palette's window colour.
  screen->setAutoFillBackground(true);
  auto* column = new QVBoxLayout(screen);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(content, 1);
  column->addWidget(footer);
}

const S& connectTexts(const QObject* widget) { return S::ofOrCurrent(widget); }

QLabel* centredLabel(const QString& text, const TextStyle& style, const QColor& color, QWidget* parent) {
  QLabel* label = kitLabel(text, style, color, parent);
  label->setAlignment(Qt::AlignCenter);
  return label;
}
