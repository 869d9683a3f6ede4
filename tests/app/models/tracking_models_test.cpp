// The tracking vocabulary: JSON names and forms, the readers' failures, the ready presets,
// the preset lists and the small enumerations.

#include <gtest/gtest.h>

#include <cmath>

#include "app/generated/l10n.h"
#include "app/models/tracking/tracking_models.h"
#include "app/support/scoped_language.h"

namespace {

using api::OrderedJson;

// The table is checked in both directions, type to name and name to type, so a name changed on one
// side only fails on its own row.
TEST(TrackingModels, MetricsHaveTheirJsonNamesScalesAndUnits) {
  // The subtitles at the end are compared with English text, so English must be current before
  // S::current() is called.
  const lumaro::test::ScopedLanguage english(QStringLiteral("en"));
  struct Row {
    TypeTracking type;
    const char* json;
    double start, end;
    const char* unit;
  };
  const Row rows[] = {
      {TypeTracking::cognitive, "cognitive", 0, 100, "%"},
      {TypeTracking::relaxation, "relaxation", 0, 10, ""},
      {TypeTracking::calmness, "calmness", 0, 100, "%"},
      {TypeTracking::focus, "focus", 0, 100, "%"},
      {TypeTracking::stress, "stress", 0, 100, "%"},
      {TypeTracking::anger, "anger", 0, 100, "%"},
      {TypeTracking::selfControl, "selfControl", 0, 100, "%"},
      {TypeTracking::concentration, "concentration", 0, 10, ""},
      {TypeTracking::fatigue, "fatigue", 0, 10, ""},
      {TypeTracking::reverseFatigue, "reverseFatigue", 0, 10, ""},
      {TypeTracking::alfaGravity, "alfaGravity", 0, 20, ""},
      {TypeTracking::pulse, "pulse", 40, 150, "bpm"},
  };
  for (const auto& row : rows) {
    // The checks below sit on the same source lines for every row; the trace adds the metric's
    // name to a failure.
    SCOPED_TRACE(row.json);
    EXPECT_EQ(typeTrackingJsonName(row.type), QLatin1String(row.json));
    EXPECT_EQ(typeTrackingFromJsonName(QLatin1String(row.json)), row.type);
    // The pair is compared exactly, both ends. Pulse is the one row whose scale does not begin at
    // 0: it runs from 40 to 150.
    EXPECT_EQ(TypeTrackingExtension::newTrackingScale(row.type), std::make_pair(row.start, row.end));
    EXPECT_EQ(TypeTrackingExtension::unitOfMeasurement(row.type), QLatin1String(row.unit));
  }
  // The lookup respects case: "focus" is found in the table above, while "Focus" gives an empty
  // result instead of an error.
  EXPECT_FALSE(typeTrackingFromJsonName(QStringLiteral("Focus")));
  EXPECT_EQ(TypeTrackingExtension::subTitle(TypeTracking::pulse, S::current()), QStringLiteral("Heartbeat monitoring"));
  EXPECT_EQ(TypeTrackingExtension::subTitle(TypeTracking::stress, S::current()),
            QStringLiteral("Emotions that prevent you from calming down"));
}

TEST(TrackingModels, ATrackingIsWrittenInTheKeyOrderWithRealNumbers) {
  const TrackingModel tracking{0, 100, 40, 100, true, TypeTracking::cognitive, true};
  // The whole text is compared, so a moved key fails as surely as a wrong value. Whole numbers
  // must keep their fraction: 40 is written as 40.0.
  EXPECT_EQ(tracking.toJson().dump(),
            R"({"startValue":0.0,"endValue":100.0,"selectedStartValue":40.0,"selectedEndValue":100.0,)"
            R"("isSelected":true,"typeTracking":"cognitive","isPinned":true})");
  // The readable form differs from the JSON: 40 appears without a fraction, and the metric carries
  // its enum's name in front.
  EXPECT_EQ(tracking.toString(),
            QStringLiteral("TrackingModel(startValue: 0, endValue: 100, selectedStartValue: 40, selectedEndValue: "
                           "100, isSelected: true, typeTracking: TypeTracking.cognitive, isPinned: true)"));
}

TEST(TrackingModels, ReadingATrackingAcceptsIntegersAndAMissingPin) {
  // The numbers here have no decimal point, yet must land in the same fields as 0.0 or 10.0 would.
  // The absent isPinned reads as false.
  const auto tracking = TrackingModel::fromJson(OrderedJson::parse(
      R"({"startValue":0,"endValue":10,"selectedStartValue":2,"selectedEndValue":5,"isSelected":false,"typeTracking":"concentration"})"));
  EXPECT_EQ(tracking, (TrackingModel{0, 10, 2, 5, false, TypeTracking::concentration, false}));
  // An explicit null pin counts as an absent one. isSelected gets no such leniency: the next test
  // expects a failure when it is missing.
  const auto nullPin = TrackingModel::fromJson(OrderedJson::parse(
      R"({"startValue":0,"endValue":10,"selectedStartValue":2,"selectedEndValue":5,"isSelected":false,"typeTracking":"fatigue","isPinned":null})"));
  EXPECT_FALSE(nullPin.isPinned);
}

TEST(TrackingModels, ABadTrackingFailsTheWholePreset) {
  // This one has no isPinned either, so that absence cannot be what makes the broken variants
  // below fail.
  const char* good =
      R"({"startValue":0,"endValue":10,"selectedStartValue":2,"selectedEndValue":5,"isSelected":true,"typeTracking":"fatigue"})";
  // Each entry differs from the good one in a single point: startValue missing, startValue as
  // text, isSelected missing, isSelected as the number 1, an unknown metric name, and no metric at
  // all.
  const char* bad[] = {
      R"({"endValue":10,"selectedStartValue":2,"selectedEndValue":5,"isSelected":true,"typeTracking":"fatigue"})",
      R"({"startValue":"0","endValue":10,"selectedStartValue":2,"selectedEndValue":5,"isSelected":true,"typeTracking":"fatigue"})",
      R"({"startValue":0,"endValue":10,"selectedStartValue":2,"selectedEndValue":5,"typeTracking":"fatigue"})",
      R"({"startValue":0,"endValue":10,"selectedStartValue":2,"selectedEndValue":5,"isSelected":1,"typeTracking":"fatigue"})",
      R"({"startValue":0,"endValue":10,"selectedStartValue":2,"selectedEndValue":5,"isSelected":true,"typeTracking":"tiredness"})",
      R"({"startValue":0,"endValue":10,"selectedStartValue":2,"selectedEndValue":5,"isSelected":true})",
  };
  // One arg() call fills both %1 places, giving two good trackings. Reading them first shows that
  // the failures below come from the broken tracking and not from the text around it.
  const QString ok = QStringLiteral(R"({"name":"Mine","trackings":[%1,%1]})").arg(QLatin1String(good));
  EXPECT_EQ(PresetModel::fromJsonText(ok).trackings.size(), 2u);
  for (const char* tracking : bad) {
    SCOPED_TRACE(tracking);
    // The good tracking stands first, so a reader that skipped the bad one and kept the rest would
    // return a preset of one tracking and fail the test.
    const QString text =
        QStringLiteral(R"({"name":"Mine","trackings":[%1,%2]})").arg(QLatin1String(good), QLatin1String(tracking));
    // Only the common base class is asked for, because the failures range from an unknown metric
    // name to text that does not parse.
    EXPECT_THROW(PresetModel::fromJsonText(text), std::exception);
  }
  // These break the preset around its trackings: no name, an object where the list belongs, no
  // list, an array at the top level, and text that is not JSON.
  for (const char* preset :
       {R"({"trackings":[]})", R"({"name":"Mine","trackings":{}})", R"({"name":"Mine"})", "[]", "not json"}) {
    SCOPED_TRACE(preset);
    EXPECT_THROW(PresetModel::fromJsonText(QString::fromLatin1(preset)), std::exception);
  }
}

TEST(TrackingModels, PresetColourDefaultsAndRoundTrips) {
  // A missing colour and a null one give the same default, 0xFFD7DF22, which is 4292337442 in the
  // decimal form used in JSON.
  EXPECT_EQ(PresetModel::fromJsonText(QStringLiteral(R"({"name":"A","trackings":[]})")).selectedColor.rgba(),
            0xFFD7DF22u);
  EXPECT_EQ(PresetModel::fromJsonText(QStringLiteral(R"({"name":"A","trackings":[],"selectedColor":null})"))
                .selectedColor.rgba(),
            0xFFD7DF22u);
  // The fraction is dropped: 4278190335.7 becomes 4278190335, which is 0xFF0000FF, opaque blue.
  EXPECT_EQ(PresetModel::fromJsonText(QStringLiteral(R"({"name":"A","trackings":[],"selectedColor":4278190335.7})"))
                .selectedColor.rgba(),
            0xFF0000FFu);
  // Both values exceed 2147483647, the largest signed 32-bit number, so a conversion through a
  // signed 32-bit integer would bring them back negative. The second also shows that an alpha of
  // 0x80 survives.
  EXPECT_EQ(ColorConverter::toJson(ColorConverter::fromJson(4292337442)), 4292337442);
  EXPECT_EQ(ColorConverter::toJson(ColorConverter::fromJson(0x80123456)), 0x80123456);

  for (const auto& preset : readyPresets()) {
    SCOPED_TRACE(preset.name.toStdString());
    EXPECT_EQ(PresetModel::fromJsonText(preset.toJsonText()), preset);
    // Equal presets must have equal hashes, even when one of them was rebuilt from text.
    EXPECT_EQ(PresetModel::fromJsonText(preset.toJsonText()).hash(), preset.hash());
  }
  const auto& productivity = readyPresets().front();
  // Forty-eight characters reach just into the first tracking's first key, which fixes the order
  // of name and trackings without spelling out the whole preset.
  EXPECT_EQ(productivity.toJsonText().left(48), QStringLiteral(R"({"name":"Productivity","trackings":[{"startValue)"));
  EXPECT_TRUE(productivity.toJsonText().endsWith(QStringLiteral(R"(],"selectedColor":4292337442})")));
}

TEST(TrackingModels, EqualityFollowsEveryFieldAndTheTrackingOrder) {
  const PresetModel preset = readyPresets()[1];
  // A copy of the list is swapped, so the preset itself stays as it was for the comparisons below.
  auto swapped = preset.trackings;
  std::swap(swapped[1], swapped[2]);
  EXPECT_NE(preset.copyWith({.trackings = swapped}), preset);
  EXPECT_NE(preset.copyWith({.name = QStringLiteral("Other")}), preset);
  EXPECT_NE(preset.copyWith({.selectedColor = QColor::fromRgba(0xFF000000)}), preset);
  // With no field given, the copy keeps every value and compares equal.
  EXPECT_EQ(preset.copyWith({}), preset);
  // A given false has to count as a change. If it were taken for "not given", this tracking, which
  // starts pinned, would stay pinned.
  EXPECT_EQ(preset.trackings[0].copyWith({.isPinned = false}).isPinned, false);
  EXPECT_EQ(preset.trackings[0].copyWith({.isPinned = false}).selectedEndValue, 80);
  EXPECT_TRUE(
      preset.toString().startsWith(QStringLiteral("PresetModel(name: Effectivity, trackings: [TrackingModel(")));
  EXPECT_TRUE(preset.toString().endsWith(QStringLiteral("selectedColor: Color(0xffd7df22))")));
}

TEST(TrackingModels, ReadyPresetsAndTheListsStartAsBuilt) {
  // The lists are shared by the whole process, so they are reset first; otherwise the result would
  // depend on which tests ran before.
  resetTrackingPresetLists();
  // This is an ASSERT because the loop below indexes three entries, and a shorter list would be
  // read past its end.
  ASSERT_EQ(readyTrackings().size(), 3u);
  EXPECT_TRUE(customDefaultTrackings().empty());
  const char* names[] = {"Productivity", "Effectivity", "Education"};
  for (int i = 0; i < 3; ++i) {
    const auto& preset = readyTrackings()[i];
    EXPECT_EQ(preset.name, QLatin1String(names[i]));
    ASSERT_EQ(preset.trackings.size(), 3u);
    EXPECT_TRUE(preset.trackings[0].isPinned);
    EXPECT_FALSE(preset.trackings[1].isPinned || preset.trackings[2].isPinned);
    for (const auto& tracking : preset.trackings) EXPECT_TRUE(tracking.isSelected);
  }
  EXPECT_EQ(readyTrackings()[0].trackings[2], (TrackingModel{0, 10, 2, 5, true, TypeTracking::concentration, false}));
  EXPECT_EQ(readyTrackings()[2].trackings[2], (TrackingModel{0, 10, 0, 3, true, TypeTracking::fatigue, false}));
  // Both calls hand out the shared lists themselves, so these additions change them. Without a
  // working reset the sizes below would be 4 and 1.
  readyTrackings().push_back(PresetModel{QStringLiteral("Mine")});
  customDefaultTrackings().push_back(readyPresets()[0]);
  resetTrackingPresetLists();
  EXPECT_EQ(readyTrackings().size(), 3u);
  EXPECT_TRUE(customDefaultTrackings().empty());
}

TEST(TrackingModels, PercentTrackingsAreThoseOfAScaleEndingAt100) {
  // The end of the scale decides, not its being a bounded range: 0 to 20 and 40 to 150 are both
  // refused.
  for (auto [start, end, procent] :
       {std::tuple{0.0, 100.0, true}, {0.0, 10.0, false}, {0.0, 20.0, false}, {40.0, 150.0, false}})
    EXPECT_EQ((TrackingModel{start, end}).isProcent(), procent) << start << " to " << end;
}

TEST(TrackingModels, FatigueBandIsAFunctionOfFYAndZ) {
  const lumaro::test::ScopedLanguage english(QStringLiteral("en"));
  struct Row {
    double f, y, z;
    FatigueType band;
  };
  // The rows fit one order of checks: f >= z is hard, otherwise f >= y is normal, otherwise easy.
  // The order matters when y lies above z: with y 6 and z 4, f 5 is hard although it is below y.
  // NaN fails both comparisons and so ends as easy.
  const Row rows[] = {{2.9, 3, 6, FatigueType::easy}, {3, 3, 6, FatigueType::normal}, {5.99, 3, 6, FatigueType::normal},
                      {6, 3, 6, FatigueType::hard},   {NAN, 3, 6, FatigueType::easy}, {5, 6, 4, FatigueType::hard},
                      {4, 6, 4, FatigueType::hard},   {3.9, 6, 4, FatigueType::easy}, {0, 0, 6, FatigueType::normal}};
  for (const auto& row : rows)
    EXPECT_EQ(fatigueTypeOf(row.f, row.y, row.z), row.band) << row.f << " " << row.y << " " << row.z;
  // The title shown to the user is not the enumerator's name: normal reads "Mild".
  EXPECT_EQ(FatigueTypeExtension::title(FatigueType::normal, S::current()), QStringLiteral("Mild"));
}

TEST(TrackingModels, CapacitiesRestModesAndComparators) {
  const lumaro::test::ScopedLanguage english(QStringLiteral("en"));
  using namespace TrackingsBufferCapacityExtension;
  EXPECT_EQ(valuesAveraged(TrackingsBufferCapacity::small), 10);
  EXPECT_EQ(valuesAveraged(TrackingsBufferCapacity::large), 200);
  EXPECT_EQ(settingsDesc(TrackingsBufferCapacity::regular), QStringLiteral("50 items"));
  EXPECT_EQ(settingsTitle(TrackingsBufferCapacity::large, S::current()), QStringLiteral("Large"));
  // Valid indexes run from 0 to 2; one outside on either side gives an empty result.
  EXPECT_EQ(fromIndex(1), TrackingsBufferCapacity::regular);
  EXPECT_FALSE(fromIndex(3));
  EXPECT_FALSE(fromIndex(-1));

  // The threshold falls as the rest gets deeper: 1.8, 1.5, 1.2.
  EXPECT_EQ(RestModeExtension::getRestThreshold(RestMode::surface), 1.8);
  EXPECT_EQ(RestModeExtension::getRestThreshold(RestMode::normal), 1.5);
  EXPECT_EQ(RestModeExtension::getRestThreshold(RestMode::deep), 1.2);
  EXPECT_EQ(RestModeExtension::title(RestMode::deep, S::current()), QStringLiteral("Deep"));
  EXPECT_EQ(RestModeExtension::fromIndex(0), RestMode::surface);
  // Unlike the capacity lookup above, this one throws for an index out of range, so callers must
  // check the index or catch.
  EXPECT_THROW(RestModeExtension::fromIndex(3), std::out_of_range);
  EXPECT_EQ(getConcentrationComparatorFromRestDifficulty(), (std::vector<double>{1.0, 1.5}));
}

}  // namespace
