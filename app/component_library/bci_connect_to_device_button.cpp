#include "app/component_library/bci_connect_to_device_button.h"

#include <QHBoxLayout>
#include <QLabel>

#include "app/constants/images.h"
#include "app/generated/l10n.h"
#include "app/theme/app_typography.h"
#include "app/utils/screen_factory.h"

namespace {

QWidget* connectRow() {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  auto* box = new QWidget(row);
  box->setObjectName(QStringLiteral("plusBox"));
  box->setStyleSheet(
      QStringLiteral("#plusBox { background: rgba(255,255,255,26); border-radius: 12px; }"));
  auto* boxLayout = new QHBoxLayout(box);
  boxLayout->setContentsMargins(3, 3, 3, 3);
  auto* plus = Assets::svg::addPlus.svg(QColor(0xFF9DC4FF), 18, 18, box);
  boxLayout->addWidget(plus);
  auto* text = new QLabel(S::current().profile_connectDevice(), row);
  text->setFont(AppTypography::body().font(text->font()));
  text->setStyleSheet(QStringLiteral("color: white;"));
  text->setAlignment(Qt::AlignCenter);
  layout->addWidget(box);
  layout->addWidget(text);
  return row;
}

}  // namespace

BciConnectToDeviceButton::BciConnectToDeviceButton(QWidget* parent)
    : BciScaleTap(connectRow(), [] { openScreen({QStringLiteral("DeviceConnectScreen")}); }, 0.97,
                  parent) {}
