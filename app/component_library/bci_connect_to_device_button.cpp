/*
 * Puts together a row of plus picture and label, then hands it to BciScaleTap with a callback that
 * calls goToDeviceConnect.
 */
#include "app/component_library/bci_connect_to_device_button.h"

#include <QHBoxLayout>
#include <QLabel>

#include "app/generated/l10n.h"
#include "app/gui/images.h"
#include "app/screens/connect_device/connect_device_flow.h"
#include "app/theme/app_typography.h"

namespace {

// A free function, because its result is an argument to the base constructor, which runs before
// the button itself can serve as a parent. The row therefore leaves here without one.
QWidget* connectRow() {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  auto* box = new QWidget(row);
  box->setObjectName(QStringLiteral("plusBox"));
  // The picture with 3 of padding on every side: a square box, which the design's
  // radius of 40 rounds into a circle.
  constexpr int kPicture = 18;
  constexpr int kPadding = 3;
  box->setFixedSize(kPicture + 2 * kPadding, kPicture + 2 * kPadding);
  // The box is 18 + 2 * 3 = 24 wide, so the radius becomes 12. The #plusBox selector keeps the
  // style off the picture inside.
  box->setStyleSheet(
      QStringLiteral("#plusBox { background: rgba(255,255,255,26); border-radius: %1px; }").arg(box->width() / 2));
  auto* boxLayout = new QHBoxLayout(box);
  boxLayout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  auto* plus = Assets::svg::addPlus.svg(QColor(0xFF9DC4FF), kPicture, kPicture, box);
  boxLayout->addWidget(plus);
  auto* text = new QLabel(S::current().profile_connectDevice(), row);
  text->setFont(AppTypography::body().font(text->font()));
  text->setStyleSheet(QStringLiteral("color: white;"));
  text->setAlignment(Qt::AlignCenter);
  layout->addWidget(box, 0, Qt::AlignVCenter);
  layout->addWidget(text);
  return row;
}

}  // namespace

BciConnectToDeviceButton::BciConnectToDeviceButton(QWidget* parent)
    : BciScaleTap(
          connectRow(), [] { connect_device_flow::goToDeviceConnect(); }, 0.97, parent) {}
