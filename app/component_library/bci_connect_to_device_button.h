#pragma once

// The app bar's connect-to-device button: a plus in a small box and the text "Connect
// to device"; a tap opens the device search screen.

#include "app/component_library/bci_scale_tap.h"

class BciConnectToDeviceButton : public BciScaleTap {
  Q_OBJECT

 public:
  explicit BciConnectToDeviceButton(QWidget* parent = nullptr);
};
