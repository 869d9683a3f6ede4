/*
 * Builds two help pages by passing a localized title, an answer text and one light footer button
 * to the shared answer screen; the pages differ in their texts and in where Next leads.
 */
#include "app/screens/connect_device/faq_pages.h"

#include "app/generated/l10n.h"
#include "app/gui/router.h"
#include "app/screens/calibration/calibration_flow.h"
#include "app/screens/connect_device/connect_device_flow.h"
#include "app/screens/connect_device/connect_device_kit.h"

// The texts are looked up through the parent, because this object is not constructed yet while the
// base class arguments are evaluated.
FaqResistance::FaqResistance(QWidget* parent)
    : FAQAnswerScreen(
          connectTexts(parent).faq_electrodes_resistance_title(), connectTexts(parent).faq_electrodes_resistance_md(),
          BciFooterButtonOptions{.onPressed = [] { connect_device_flow::replaceWithElectrodesConnect(false); },
                                 .text = connectTexts(parent).global_next(),
                                 .isLight = true},
          parent) {}

// The button handler captures nothing, so it holds no pointer to the page it navigates away from.
FaqDeviceCalibration::FaqDeviceCalibration(QWidget* parent)
    : FAQAnswerScreen(connectTexts(parent).faq_device_calibration_title(),
                      connectTexts(parent).faq_device_calibration_md(),
                      BciFooterButtonOptions{.onPressed = [] { calibration_flow::goToSettings(); },
                                             .text = connectTexts(parent).global_next(),
                                             .isLight = true},
                      parent) {}
