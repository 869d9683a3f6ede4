#include "app/screens/connect_device/faq_pages.h"

#include "app/generated/l10n.h"
#include "app/screens/connect_device/connect_device_kit.h"
#include "app/screens/connect_device/electrodes_connect_screen.h"
#include "app/utils/router.h"
#include "app/utils/screen_factory.h"

FaqResistance::FaqResistance(QWidget* parent)
    : FAQAnswerScreen(connectTexts(parent).faq_electrodes_resistance_title(),
                      connectTexts(parent).faq_electrodes_resistance_md(),
                      BciFooterButtonOptions{.onPressed = [] { appRouter.replaceRoute(new ElectrodesConnectScreen(false)); },
                                             .text = connectTexts(parent).global_next(),
                                             .isLight = true},
                      parent) {}

FaqDeviceCalibration::FaqDeviceCalibration(QWidget* parent)
    : FAQAnswerScreen(connectTexts(parent).faq_device_calibration_title(),
                      connectTexts(parent).faq_device_calibration_md(),
                      BciFooterButtonOptions{.onPressed = [] { openScreen({QStringLiteral("CalibrationSettingsScreen")}); },
                                             .text = connectTexts(parent).global_next(),
                                             .isLight = true},
                      parent) {}
