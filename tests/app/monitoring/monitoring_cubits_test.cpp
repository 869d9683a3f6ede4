// The monitoring holders over in-memory typed preferences: the stored choice of metrics,
// the legend toggles, the time scale and the settings flags, with the keys they write.

#include <gtest/gtest.h>

#include "app/bloc/monitoring/monitoring_cubits.h"
#include "app/support/fakes/fake_preferences.h"

namespace {

using lumaro::test::FakePreferences;

// Runs the metric holder and the settings holder over one in-memory preference map, so a test can
// seed stored values, call a holder, then compare its state with what was written. Keys are built
// from the part of the e-mail before the at sign plus a suffix, which gives "anna_" here. The
// fake's `values` holds the stored data and its `writes` logs the keys in order. Listeners are
// used where the number or timing of state changes matters.
const QString kMonitoringEmail = QStringLiteral("anna@example.com");

// Keeps the order of the list, so comparing the result checks order as well as membership.
std::vector<TypeGraphic> typesOf(const MonitoringGraphicList& list) {
  std::vector<TypeGraphic> out;
  for (const auto& entry : list) out.push_back(entry.type);
  return out;
}

// An entry counts only with both flags on, so a metric that is selected but hidden is left out.
std::vector<TypeGraphic> chosenOf(const MonitoringGraphicList& list) {
  std::vector<TypeGraphic> out;
  for (const auto& entry : list)
    if (entry.isSelected && entry.isSeen) out.push_back(entry.type);
  return out;
}

class MonitoringCubitsTest : public testing::Test {
 protected:
  std::shared_ptr<FakePreferences> prefs = std::make_shared<FakePreferences>();
};

TEST_F(MonitoringCubitsTest, StoredChoiceDecidesTheChosenMetrics) {
  using T = TypeGraphic;
  struct Case {
    const char* name;
    std::optional<QStringList> stored;
    std::vector<T> selected;
  };
  // Expected metrics follow the default order, not the stored one: "tension", "focus" comes back
  // as focus, tension. An empty list falls back to the defaults, but a list holding only unknown
  // words gives an empty choice.
  const std::vector<Case> cases{
      {"nothing stored", std::nullopt, {T::cognitive, T::focus, T::relaxation}},
      {"tension and focus", QStringList{"tension", "focus"}, {T::focus, T::tension}},
      {"empty list", QStringList{}, {T::cognitive, T::focus, T::relaxation}},
      {"unknown word only", QStringList{"joy"}, {}},
      {"unknown word skipped", QStringList{"joy", "calmness"}, {T::relaxation}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one map, so it is emptied first; a case without a stored list then really
    // has no key, wherever it stands in the table.
    prefs->values.clear();
    if (c.stored) prefs->values[QStringLiteral("anna_selectedGraphics")] = *c.stored;
    MonitoringGraphicCubit cubit(prefs);
    cubit.getSelectedAttributes(kMonitoringEmail);
    const auto& state = cubit.state();
    EXPECT_EQ(typesOf(state.selectedMonitoringGraphicAttributes), c.selected);
    EXPECT_EQ(chosenOf(state.allMonitoringGraphicAttributes), c.selected);
    // The full list keeps every default metric in place whatever was stored; only the flags
    // differ.
    EXPECT_EQ(typesOf(state.allMonitoringGraphicAttributes), typesOf(defaultMonitoringGraphicAttributes()));
    EXPECT_EQ(state.defaultMonitoringGraphicAttributes, defaultMonitoringGraphicAttributes());
    // Loading sets both flags of a full-list entry together.
    for (const auto& entry : state.allMonitoringGraphicAttributes) EXPECT_EQ(entry.isSelected, entry.isSeen);
  }
}

TEST_F(MonitoringCubitsTest, LegendTogglesAndTimeScaleNotifyOnlyOnChange) {
  MonitoringGraphicCubit cubit(prefs);
  int notified = 0;
  auto sub = cubit.listen([&](const auto&, const auto&) { ++notified; });
  const MonitoringGraphicState start = cubit.state();

  // None of these calls changes the state: 0 is the starting scale, and 3 and -1 lie outside the
  // three selected metrics, 0 to 2.
  cubit.updateMonitoring(0);
  cubit.switchEmotionView(3);
  cubit.switchEmotionView(-1);
  EXPECT_EQ(notified, 0);

  cubit.switchEmotionView(1);
  EXPECT_FALSE(cubit.state().selectedMonitoringGraphicAttributes[1].isSeen);
  EXPECT_TRUE(cubit.state().allMonitoringGraphicAttributes[1].isSeen);  // the full list keeps its own
  cubit.switchEmotionView(1);
  // A second toggle undoes the first, and equal states must also hash alike.
  EXPECT_EQ(cubit.state(), start);
  EXPECT_EQ(cubit.state().hash(), start.hash());

  cubit.updateMonitoring(1);
  EXPECT_EQ(cubit.state().indexGraphic, 1);
  // Two legend toggles and one scale change make three; the earlier calls added nothing.
  EXPECT_EQ(notified, 3);
  EXPECT_TRUE(
      cubit.state().toString().startsWith(QStringLiteral("MonitoringGraphicState(selectedMonitoringGraphicAttributes: "
                                                         "[MonitoringGraphicAttributes(type: TypeGraphic.cognitive")));
}

TEST_F(MonitoringCubitsTest, SavingEmitsBeforeWritingInCallOrder) {
  MonitoringGraphicCubit graphics(prefs);
  MonitoringSettingsCubit settings(prefs);
  std::vector<QString> events;
  // The label carries the number of writes finished when the state came out, so "emit 0" means
  // nothing had been stored yet.
  auto a = graphics.listen(
      [&](const auto&, const auto&) { events.push_back("emit " + QString::number(prefs->writes.size())); });
  auto b = settings.listen(
      [&](const auto&, const auto&) { events.push_back("emit " + QString::number(prefs->writes.size())); });

  auto all = defaultMonitoringGraphicAttributes();
  // Dropping index 0 and adding index 5 leaves focus, relaxation and tension chosen.
  all[0] = all[0].copyWith(false, false);
  all[5] = all[5].copyWith(true, true);
  graphics.updateAttributesList(all, kMonitoringEmail);
  settings.setUserMonitoringSetting(false, false, true, kMonitoringEmail);
  settings.setDefaultMonitoringSetting(kMonitoringEmail);

  // The metric save emits at 0 and writes one key; the settings save emits at 1 and writes three;
  // the default save therefore emits at 4.
  EXPECT_EQ(events, (std::vector<QString>{"emit 0", "emit 1", "emit 4"}));
  EXPECT_EQ(prefs->writes,
            (std::vector<QString>{"anna_selectedGraphics", "anna_isMonitoringDefaultSettings",
                                  "anna_isNotificationEnable", "anna_isPulseView", "anna_isMonitoringDefaultSettings",
                                  "anna_isNotificationEnable", "anna_isPulseView"}));
  // Relaxation is stored under the word "calmness", so stored words can't be taken from the enum
  // names.
  EXPECT_EQ(std::get<QStringList>(prefs->values.at("anna_selectedGraphics")),
            (QStringList{"focus", "calmness", "tension"}));
  EXPECT_EQ(typesOf(graphics.state().selectedMonitoringGraphicAttributes),
            (std::vector{TypeGraphic::focus, TypeGraphic::relaxation, TypeGraphic::tension}));
  // The default save ran last, so its true replaces the false written by the call before it.
  EXPECT_TRUE(std::get<bool>(prefs->values.at("anna_isNotificationEnable")));
}

TEST_F(MonitoringCubitsTest, SettingsFlagsReadPerUserAndKeepFirstShow) {
  MonitoringSettingsCubit settings(prefs);
  EXPECT_EQ(settings.state(), (MonitoringSettingsState{true, true, true, true}));
  prefs->values["anna_isNotificationEnable"] = false;
  prefs->values["anna_isPulseView"] = QStringLiteral("not a flag");  // counts as absent
  // Called before the load, so the final false in the last field shows that reading preferences
  // does not bring the first-show flag back.
  settings.resetFirstShow();
  settings.getUserMonitoringSettings(QStringLiteral("anna@other.org"));  // same local part, same keys
  EXPECT_EQ(settings.state(), (MonitoringSettingsState{true, false, true, false}));

  // Without e-mail the keys are the bare suffixes.
  MonitoringGraphicCubit graphics(prefs);
  prefs->values["_selectedGraphics"] = QStringList{"anger"};
  graphics.getSelectedAttributes(QString());
  EXPECT_EQ(typesOf(graphics.state().selectedMonitoringGraphicAttributes), std::vector{TypeGraphic::anger});
  prefs->writes.clear();
  settings.setUserMonitoringSetting(true, true, false, QString());
  EXPECT_EQ(prefs->writes,
            (std::vector<QString>{"_isMonitoringDefaultSettings", "_isNotificationEnable", "_isPulseView"}));
}

TEST(MonitoringGraphicAttributesTest, ValuesInPercentWithGapsForMissingOnes) {
  // Only three fields are filled; anger stays absent to cover the missing case.
  TimeSeriesValues point;
  point.value = 57.5;
  point.focus = 0.42;
  point.calmness = std::numeric_limits<double>::quiet_NaN();
  const auto value = [&](TypeGraphic type) { return MonitoringGraphicAttributes{type, true, true}.getValue(point); };
  // The main value is already in percent and passes unchanged, while focus is a fraction: 0.42
  // becomes 42.
  EXPECT_DOUBLE_EQ(*value(TypeGraphic::cognitive), 57.5);
  EXPECT_DOUBLE_EQ(*value(TypeGraphic::focus), 42);
  EXPECT_FALSE(value(TypeGraphic::relaxation));  // not a number
  EXPECT_FALSE(value(TypeGraphic::anger));       // absent
  // The number is read as alpha, red, green, blue, so the leading FF means fully opaque.
  EXPECT_EQ(TypeGraphicExtension::color(TypeGraphic::cognitive), QColor::fromRgba(0xFF9AC1FB));
  EXPECT_EQ(TypeGraphicExtension::toString(TypeGraphic::control), QStringLiteral("TypeGraphic.control"));
  // The stored word for control differs from its printed name.
  EXPECT_EQ(TypeGraphicExtension::fromStoredWord("selfControl"), TypeGraphic::control);
}

}  // namespace
