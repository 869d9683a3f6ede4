/*
 * A pressable pill whose text can change after construction and whose press passes the player
 * maker, kept inside the press handler, on to the tracking settings route.
 */
#include "app/screens/trackings/settings/button_go_to_settings.h"

#include <QHBoxLayout>
#include <QLabel>

#include "app/gui/asset_gen_image.h"

ButtonGoToSettings::ButtonGoToSettings(const QString& text, TrackingPlayerMaker makePlayer, QWidget* parent)
    : PressableShell(parent) {
  auto* face = new QWidget;
  face->setObjectName(QStringLiteral("buttonGoToSettings"));
  face->setAttribute(Qt::WA_StyledBackground);
  face->setStyleSheet(QStringLiteral("#buttonGoToSettings { background: rgba(255,255,255,26); border-radius: 20px; }"));
  face->setFixedHeight(40);
  auto* row = new QHBoxLayout(face);
  row->setContentsMargins(16, 0, 16, 0);
  row->setSpacing(8);
  label_ = new QLabel(text, face);
  label_->setStyleSheet(QStringLiteral("color: white; background: transparent; font-size: 15px;"));
  row->addWidget(label_);
  row->addWidget(SvgGenImage("assets/svg/settings_slider.svg").svg(QColor(Qt::white), 16, 16, face));
  setFace(face);
  // Maximum makes the size hint the widest the pill may get, so it does not stretch to fill its
  // row.
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  setOnPressed([makePlayer = std::move(makePlayer)] { tracking_flow::goToTrackingSettings(makePlayer); });
}

void ButtonGoToSettings::setText(const QString& text) {
  label_->setText(text);
  // A new text may need another width, so the parent layout is told to measure again.
  updateGeometry();
}

QString ButtonGoToSettings::text() const { return label_->text(); }
