/*
 * Turns screen names, button kinds and the helper state into text. The state's text is assembled
 * from the other functions here, with the button kind and the two optional screens each converted
 * by its own helper. The bare screen name is more than display text: MockTabInfoProvider passes it
 * as the argument of the FAQ screen.
 */
#include "app/bloc/helper/helper_state.h"

QString helperParentNameValue(HelperParentName name) {
  switch (name) {
    case HelperParentName::home: return QStringLiteral("home");
    case HelperParentName::monitoring: return QStringLiteral("monitoring");
    case HelperParentName::training: return QStringLiteral("training");
    case HelperParentName::productivity: return QStringLiteral("productivity");
    case HelperParentName::trakings: return QStringLiteral("trakings");
    case HelperParentName::connectionHeadband: return QStringLiteral("connectionHeadband");
    case HelperParentName::connectionHeadphones: return QStringLiteral("connectionHeadphones");
    case HelperParentName::resistance: return QStringLiteral("resistance");
    case HelperParentName::calibration: return QStringLiteral("calibration");
    case HelperParentName::metrics: return QStringLiteral("metrics");
  }
  // Reached just for a value outside the enumerators, such as one made by a cast; the result is a
  // null string.
  return {};
}

QString toString(HelperParentName name) { return QStringLiteral("HelperParentName.") + helperParentNameValue(name); }

QString toString(HelperFloatingButtonType type) {
  switch (type) {
    case HelperFloatingButtonType::both: return QStringLiteral("HelperFloatingButtonType.both");
    case HelperFloatingButtonType::onlySettings: return QStringLiteral("HelperFloatingButtonType.onlySettings");
    case HelperFloatingButtonType::onlyPopUp: return QStringLiteral("HelperFloatingButtonType.onlyPopUp");
    case HelperFloatingButtonType::onlyFaq: return QStringLiteral("HelperFloatingButtonType.onlyFaq");
  }
  return {};
}

// A request for route FAQsScreen with the argument home reads "FAQsScreen(home)".
QString screenText(const std::optional<ScreenRequest>& screen) {
  if (!screen) return QStringLiteral("null");
  return screen->routeName + QLatin1Char('(') + screen->argument.toString() + QLatin1Char(')');
}

QString HelperState::toString() const {
  // The handlers are matched by position, and all three must return the same type because when
  // deduces a single return type from its branches.
  return when(
      [] { return QStringLiteral("HelperState.loading()"); }, [] { return QStringLiteral("HelperState.hide()"); },
      [](const QString& markdown, HelperFloatingButtonType type, const std::optional<ScreenRequest>& faqs,
         const std::optional<ScreenRequest>& settings) {
        // The leading :: is needed: inside this member the plain name would find
        // HelperState::toString, which takes no argument.
        return QStringLiteral("HelperState.show(popUpMarkdown: ") + markdown + QStringLiteral(", buttonType: ") +
               ::toString(type) + QStringLiteral(", faqsScreen: ") + screenText(faqs) +
               QStringLiteral(", settingsScreen: ") + screenText(settings) + QLatin1Char(')');
      });
}
