/*
 * Turns the list of contact flags, where true means contact, into what the electrode check shows.
 * The functions keep no state, so each redraw can call them again with the current list. An index
 * outside the list yields no value, which gives no arrow and the grey dot.
 */
#include "app/screens/connect_device/electrode_rules.h"

#include <algorithm>
#include <cmath>

namespace electrodes {

namespace {

std::optional<bool> flagAt(const std::vector<bool>& flags, int index) {
  if (index < 0 || index >= static_cast<int>(flags.size())) return std::nullopt;
  return flags[static_cast<std::size_t>(index)];
}

// True when some electrode from index 1 on has contact (electrode 0 does not count).
bool anyContactFromSecond(const std::vector<bool>& flags) {
  // The offset is capped at the list's size, so an empty list gives an empty range instead of an
  // iterator past the end.
  return std::any_of(flags.begin() + std::min<std::size_t>(1, flags.size()), flags.end(),
                     [](bool flag) { return flag; });
}

}  // namespace

bool checkElectrodeButtonActivation(const std::vector<bool>& flags, int index) {
  if (flags.empty()) return false;
  if (index == 1 || index == 2) {
    const auto first = flagAt(flags, 1);
    if (!first) return false;
    const auto second = flagAt(flags, 2);
    // Flags 0, 1, 0, 0 pass this line and show the group's arrow; a missing second flag counts as
    // contact, so 0, 1 shows none.
    if (*first && second.value_or(true)) return false;
    return anyContactFromSecond(flags);
  }
  const auto flag = flagAt(flags, index);
  if (!flag || *flag) return false;
  return anyContactFromSecond(flags);
}

QColor dotColor(const std::vector<bool>& flags, int index) {
  const auto flag = flagAt(flags, index);
  if (!flag) return QColor(0xFF383737);
  return *flag ? QColor(0xFF15CF55) : QColor(0xFFFFE27B);
}

int kiloOhms(double ohms) {
  const double kilo = ohms / 1000.0;
  // The negated test also catches NaN, and capping before the cast keeps huge values within int.
  if (!(kilo > 0)) return 0;
  return static_cast<int>(std::trunc(std::min(kilo, 3000.0)));
}

FooterChoice footerChoice(bool isLostContact, const std::vector<bool>& flags, bool isMonitoringStarted,
                          bool sessionRunning) {
  if (isLostContact) return FooterChoice::countdown;
  const auto lacking = std::count(flags.begin(), flags.end(), false);
  if (lacking > 1 || isMonitoringStarted || flags.empty() || sessionRunning)
    return sessionRunning ? FooterChoice::disconnectWithBack : FooterChoice::disconnect;
  return FooterChoice::next;
}

bool showsHeadband(const QString& deviceName) { return deviceName == QLatin1String("Headband"); }

QString deviceSubtitle(const QString& name, const QString& id) { return name + QStringLiteral("  ") + id.left(13); }

}  // namespace electrodes
