#pragma once

// The two help pages a user reads the first time through the connection: the
// resistance page before the electrode check (its Next replaces it by the check, so
// going back from the check does not return to it) and the calibration page before the
// calibration settings.

#include "app/screens/menu/faq_answer_screen.h"

class FaqResistance : public FAQAnswerScreen {
  Q_OBJECT

 public:
  explicit FaqResistance(QWidget* parent = nullptr);
};

class FaqDeviceCalibration : public FAQAnswerScreen {
  Q_OBJECT

 public:
  explicit FaqDeviceCalibration(QWidget* parent = nullptr);
};
