/*
 * Holds the live chart's choice of metrics and the monitoring flags in two state holders, both
 * backed by per-user preferences. The chosen metrics are stored as a list of words from one table,
 * and a load rebuilds the full list by looking for each metric's word among the stored ones. The
 * selected list is normally derived from the full list, but hiding a line changes the selected
 * copy alone. Helpers at the top build the keys, reduce failed reads to absent values and log
 * failed writes.
 */
#include "app/bloc/monitoring/monitoring_cubits.h"

#include <QDebug>

#include <array>
#include <cmath>
#include <functional>

#include "app/generated/l10n.h"
#include "app/utils/logic_utils.h"

namespace {

// These suffixes are part of the stored keys, so changing one makes the values saved under it
// unreachable.
const QString kSelectedGraphics = QStringLiteral("_selectedGraphics");
const QString kIsMonitoringDefaultSettings = QStringLiteral("_isMonitoringDefaultSettings");
const QString kIsNotificationEnable = QStringLiteral("_isNotificationEnable");
const QString kIsPulseView = QStringLiteral("_isPulseView");

// The name serves the debug text and the word serves storage. They differ for three metrics, for
// example "relaxation" and "calmness", so one cannot replace the other.
struct TypeGraphicRow {
  TypeGraphic type;
  const char* name;
  const char* word;
  QRgb color;
};

// The rows must stay in the declaration order of TypeGraphic, since row() uses the enumerator's
// value as index: control is 3 and finds the fourth row. Colours are 0xAARRGGBB, here all fully
// opaque.
constexpr std::array<TypeGraphicRow, 6> kRows{{
    {TypeGraphic::focus, "focus", "focus", 0xFFD38AFF},
    {TypeGraphic::relaxation, "relaxation", "calmness", 0xFF89FA86},
    {TypeGraphic::anger, "anger", "anger", 0xFFDF4237},
    {TypeGraphic::control, "control", "selfControl", 0xFFFFE27B},
    {TypeGraphic::cognitive, "cognitive", "cognitiveScore", 0xFF9AC1FB},
    {TypeGraphic::tension, "tension", "tension", 0xFFFD6A6C},
}};

const TypeGraphicRow& row(TypeGraphic type) { return kRows[static_cast<std::size_t>(type)]; }

QString key(const QString& email, const QString& suffix) { return app::StringEmailEx::keyFromEmail(email) + suffix; }

// A failed write is only logged; the state emitted before it stays in place.
void check(const TypedPreferences::Written& written, const QString& key) {
  if (!written) qWarning().noquote() << "Monitoring preference" << key << "not written:" << written.error();
}

// Folds a failed read and an absent value into the same empty result, so that callers need a
// single value_or for both.
template <typename T>
std::optional<T> value(const TypedPreferences::Read<T>& read) {
  return read ? *read : std::nullopt;
}

// The result depends on the order of the calls, which suits lists that compare equal only in the
// same order.
void combine(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

std::size_t hashList(const MonitoringGraphicList& list) {
  std::size_t seed = list.size();
  for (const auto& entry : list) combine(seed, entry.hash());
  return seed;
}

QString showList(const MonitoringGraphicList& list) {
  QStringList parts;
  for (const auto& e : list)
    parts << QStringLiteral("MonitoringGraphicAttributes(type: %1, isSelected: %2, isSeen: %3)")
                 .arg(TypeGraphicExtension::toString(e.type), e.isSelected ? "true" : "false",
                      e.isSeen ? "true" : "false");
  return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString showBool(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

// Keeps the order of the given list and each entry's isSeen.
MonitoringGraphicList selectedOf(const MonitoringGraphicList& list) {
  MonitoringGraphicList out;
  for (const auto& entry : list)
    if (entry.isSelected) out.push_back(entry);
  return out;
}

}  // namespace

namespace TypeGraphicExtension {

QString storedWord(TypeGraphic type) { return QLatin1String(row(type).word); }

// Matches the stored word exactly, not the enumerator's name: "calmness" gives relaxation, while
// "relaxation" gives none.
std::optional<TypeGraphic> fromStoredWord(const QString& word) {
  for (const auto& r : kRows)
    if (word == QLatin1String(r.word)) return r.type;
  return std::nullopt;
}

QColor color(TypeGraphic type) { return QColor::fromRgba(row(type).color); }

// These texts are separate from the legend titles of MonitoringGraphicAttributes::getTitle;
// tension alone uses the same text in both.
QString getTitle(TypeGraphic type, const S& s) {
  switch (type) {
    case TypeGraphic::focus: return s.expSettings_monitoring_graphicFocus();
    case TypeGraphic::relaxation: return s.expSettings_monitoring_graphicRelaxation();
    case TypeGraphic::anger: return s.expSettings_monitoring_graphicAnger();
    case TypeGraphic::control: return s.expSettings_monitoring_graphicSelfControl();
    case TypeGraphic::cognitive: return s.expSettings_monitoring_graphicCognitive();
    case TypeGraphic::tension: return s.global_tension();
  }
  return {};
}

QString toString(TypeGraphic type) { return QStringLiteral("TypeGraphic.") + QLatin1String(row(type).name); }

}  // namespace TypeGraphicExtension

QString MonitoringGraphicAttributes::getTitle(const S& s) const {
  switch (type) {
    case TypeGraphic::focus: return s.global_focus();
    case TypeGraphic::relaxation: return s.global_relaxation();
    case TypeGraphic::anger: return s.global_anger();
    case TypeGraphic::control: return s.global_selfControl();
    case TypeGraphic::cognitive: return s.stats_cognitiveScore();
    case TypeGraphic::tension: return s.global_tension();
  }
  return {};
}

std::optional<double> MonitoringGraphicAttributes::getValue(const TimeSeriesValues& point) const {
  std::optional<double> fraction;
  switch (type) {
    case TypeGraphic::focus: fraction = point.focus; break;
    case TypeGraphic::relaxation: fraction = point.calmness; break;
    case TypeGraphic::anger: fraction = point.anger; break;
    case TypeGraphic::control: fraction = point.selfControl; break;
    case TypeGraphic::tension: fraction = point.tension; break;
    case TypeGraphic::cognitive:
      // The cognitive score is returned as it stands, without the factor of 100 applied to the
      // other metrics.
      if (std::isfinite(point.value)) return point.value;
      return std::nullopt;
  }
  // Tests for a missing value first, then rejects NaN and infinity, so the chart receives finite
  // numbers only. A focus of 0.42 passes and becomes 42.
  if (!fraction || !std::isfinite(*fraction)) return std::nullopt;
  return *fraction * 100;
}

std::size_t MonitoringGraphicAttributes::hash() const {
  std::size_t seed = std::hash<int>{}(static_cast<int>(type));
  combine(seed, std::hash<bool>{}(isSelected));
  combine(seed, std::hash<bool>{}(isSeen));
  return seed;
}

// Built once and shared by reference. The selected entries must stay the first three, because
// initList takes them by position.
const MonitoringGraphicList& defaultMonitoringGraphicAttributes() {
  static const MonitoringGraphicList list{
      {TypeGraphic::cognitive, true, true}, {TypeGraphic::focus, true, true},   {TypeGraphic::relaxation, true, true},
      {TypeGraphic::control, false, false}, {TypeGraphic::anger, false, false}, {TypeGraphic::tension, false, false},
  };
  return list;
}

std::size_t MonitoringGraphicState::hash() const {
  std::size_t seed = hashList(selectedMonitoringGraphicAttributes);
  combine(seed, hashList(allMonitoringGraphicAttributes));
  // Inside the struct this name means the field, which hides the free function of the same name.
  combine(seed, hashList(defaultMonitoringGraphicAttributes));
  combine(seed, std::hash<int>{}(indexGraphic));
  return seed;
}

QString MonitoringGraphicState::toString() const {
  // The three lists go in through one call, so a marker inside an inserted text is not replaced
  // again; %4 is left for the number in the second call.
  return QStringLiteral(
             "MonitoringGraphicState(selectedMonitoringGraphicAttributes: %1, allMonitoringGraphicAttributes: %2, "
             "defaultMonitoringGraphicAttributes: %3, indexGraphic: %4)")
      .arg(showList(selectedMonitoringGraphicAttributes), showList(allMonitoringGraphicAttributes),
           showList(defaultMonitoringGraphicAttributes))
      .arg(indexGraphic);
}

MonitoringGraphicCubit::MonitoringGraphicCubit(std::shared_ptr<TypedPreferences> preferences)
    : StateHolder(MonitoringGraphicState{}), preferences_(std::move(preferences)) {
  // The base starts with empty lists; this fills them before the constructor returns.
  initList();
}

void MonitoringGraphicCubit::initList() {
  const auto& defaults = defaultMonitoringGraphicAttributes();
  // The first three defaults, cognitive, focus and relaxation, are the selected list. It has to
  // equal what selectedOf would give for the defaults, so a change to their selection or order
  // needs a change here.
  emitState({MonitoringGraphicList(defaults.begin(), defaults.begin() + 3), defaults, defaults, 0});
}

void MonitoringGraphicCubit::updateMonitoring(int index) {
  MonitoringGraphicState next = state();
  next.indexGraphic = index;
  emitState(std::move(next));
}

void MonitoringGraphicCubit::updateAttributesList(const MonitoringGraphicList& attributes, const QString& email) {
  MonitoringGraphicState next = state();
  next.selectedMonitoringGraphicAttributes = selectedOf(attributes);
  next.allMonitoringGraphicAttributes = attributes;
  // The words are collected before next is moved into emitState, since its lists cannot be relied
  // on afterwards. The default choice gives "cognitiveScore", "focus", "calmness".
  QStringList words;
  for (const auto& entry : next.selectedMonitoringGraphicAttributes)
    words << TypeGraphicExtension::storedWord(entry.type);
  emitState(std::move(next));
  if (!preferences_) return;
  const QString k = key(email, kSelectedGraphics);
  check(preferences_->setStringList(k, words), k);
}

void MonitoringGraphicCubit::getSelectedAttributes(const QString& email) {
  const QStringList stored =
      preferences_ ? value(preferences_->getStringList(key(email, kSelectedGraphics))).value_or(QStringList())
                   : QStringList();
  // An absent list, a failed read and a stored empty list all end here.
  if (stored.isEmpty()) return;  // the current state again: nothing changes
  MonitoringGraphicState next = state();
  MonitoringGraphicList all;
  // Walks the current full list rather than the stored words, so the order stays that of the
  // settings rows and a repeated word has no extra effect. Stored words "calmness", "focus" select
  // focus and then relaxation when the list is in default order.
  for (const auto& entry : state().allMonitoringGraphicAttributes) {
    const bool chosen = stored.contains(TypeGraphicExtension::storedWord(entry.type));
    // Seen follows chosen, so a line hidden earlier by switchEmotionView is shown again after a
    // load.
    all.push_back({entry.type, chosen, chosen});
  }
  // The selected entries must be copied out before the full list is moved away on the next line.
  next.selectedMonitoringGraphicAttributes = selectedOf(all);
  next.allMonitoringGraphicAttributes = std::move(all);
  emitState(std::move(next));
}

void MonitoringGraphicCubit::switchEmotionView(int position) {
  auto& selected = state().selectedMonitoringGraphicAttributes;
  // The position counts within the selected list, not the full one: with the default choice 1 is
  // focus and 3 is rejected.
  if (position < 0 || static_cast<std::size_t>(position) >= selected.size()) return;
  MonitoringGraphicState next = state();
  auto& entry = next.selectedMonitoringGraphicAttributes[static_cast<std::size_t>(position)];
  // Only the selected copy changes; the full list keeps its isSeen, and nothing is written to the
  // preferences.
  entry = entry.copyWith(std::nullopt, !entry.isSeen);
  emitState(std::move(next));
}

QString MonitoringSettingsState::toString() const {
  return QStringLiteral(
             "MonitoringSettingsState(isMonitoringDefaultSettings: %1, isNotificationEnable: %2, isPulseView: %3, "
             "isFirstShow: %4)")
      .arg(showBool(isMonitoringDefaultSettings), showBool(isNotificationEnable), showBool(isPulseView),
           showBool(isFirstShow));
}

MonitoringSettingsCubit::MonitoringSettingsCubit(std::shared_ptr<TypedPreferences> preferences)
    : StateHolder(MonitoringSettingsState{}), preferences_(std::move(preferences)) {}

void MonitoringSettingsCubit::getUserMonitoringSettings(const QString& email) {
  MonitoringSettingsState next = state();
  // Each flag falls back to true on its own, so one missing or unreadable value does not affect
  // the other two.
  auto flag = [&](const QString& suffix) {
    return preferences_ ? value(preferences_->getBool(key(email, suffix))).value_or(true) : true;
  };
  next.isMonitoringDefaultSettings = flag(kIsMonitoringDefaultSettings);
  next.isNotificationEnable = flag(kIsNotificationEnable);
  next.isPulseView = flag(kIsPulseView);
  emitState(next);
}

void MonitoringSettingsCubit::setUserMonitoringSetting(bool isMonitoringDefaultSettings, bool isNotificationEnable,
                                                       bool isPulseView, const QString& email) {
  // The values are matched to the state's fields by position, so their order must follow the
  // struct. isFirstShow is carried over unchanged.
  emitState({isMonitoringDefaultSettings, isNotificationEnable, isPulseView, state().isFirstShow});
  writeFlags(email);
}

void MonitoringSettingsCubit::setDefaultMonitoringSetting(const QString& email) {
  emitState({true, true, true, state().isFirstShow});
  writeFlags(email);
}

// This flag lives in the state only: writeFlags does not store it, so a new holder starts with
// true again.
void MonitoringSettingsCubit::resetFirstShow() {
  MonitoringSettingsState next = state();
  next.isFirstShow = false;
  emitState(next);
}

// Takes the values from the current state, so callers must emit the new flags first; called
// earlier it would store the old ones.
void MonitoringSettingsCubit::writeFlags(const QString& email) {
  if (!preferences_) return;
  const MonitoringSettingsState& s = state();
  for (const auto& [suffix, flag] :
       {std::pair{kIsMonitoringDefaultSettings, s.isMonitoringDefaultSettings},
        std::pair{kIsNotificationEnable, s.isNotificationEnable}, std::pair{kIsPulseView, s.isPulseView}}) {
    const QString k = key(email, suffix);
    // Each flag is written separately, and a failure is logged without stopping the remaining
    // writes.
    check(preferences_->setBool(k, flag), k);
  }
}
