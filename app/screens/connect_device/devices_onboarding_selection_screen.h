#pragma once

// Asks a new user which kind of headset they have, then shows that kind's connection
// instructions (which lead on to the device search). Back starts over at the main
// screen's first tab, with no route left behind it.

#include <QWidget>

#include <functional>
#include <optional>

#include "app/bloc/device/client.h"
#include "app/gui/asset_gen_image.h"

class FooterSlot;
class QVBoxLayout;

// A card for one device kind: the picture on the left three sevenths, the title on the
// right four sevenths; lighter when selected; it shrinks to 97 % while pressed.
class DeviceTypeButton : public QWidget {
  Q_OBJECT

 public:
  DeviceTypeButton(const QString& title, const SvgGenImage& picture, bool selected, std::function<void()> onTap,
                   QWidget* parent = nullptr);
  bool isSelected() const { return selected_; }
  const QString& title() const { return title_; }
  void tap();

 private:
  QString title_;
  bool selected_;
  std::function<void()> onTap_;
};

class DevicesOnboardingSelectionScreen : public QWidget {
  Q_OBJECT

 public:
  explicit DevicesOnboardingSelectionScreen(QWidget* parent = nullptr);

  void choose(BciDeviceType type);
  std::optional<BciDeviceType> chosen() const { return chosen_; }
  // The cards: the headphones first, then the headband.
  std::vector<DeviceTypeButton*> cards() const;
  FooterSlot* footer() const { return footer_; }

 private:
  void rebuild();
  void next();

  std::optional<BciDeviceType> chosen_;
  QWidget* cardsBox_ = nullptr;
  FooterSlot* footer_ = nullptr;
};
