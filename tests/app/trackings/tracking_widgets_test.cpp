// The tracking screen's shared rules and its components: band colours and status words,
// value texts, work and rest times, the rest offer's range, growth words, the metric
// display and the fatigue card.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QLabel>

#include <algorithm>

#include "app/generated/l10n.h"
#include "app/screens/trackings/widgets/custom_slider_widget.h"
#include "app/screens/trackings/widgets/rest_card_widget.h"
#include "app/screens/trackings/widgets/tracking_rules.h"
#include "app/support/kit_fixture.h"
#include "app/support/scoped_language.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;

// A percent scale running 0..100, with only the user's thresholds varying.
TrackingModel percentTracking(double lower, double upper) {
  return {.startValue = 0, .endValue = 100, .selectedStartValue = lower, .selectedEndValue = upper};
}

TEST(TrackingRules, BandFollowsTheThresholdsAndTheTopOfTheScale) {
  struct Row {
    double lower, upper, scaleEnd, value;
    TrackingBand band;
  };
  // A value less than 1 from a threshold is near: with an upper threshold of 80, 79.5 is near but
  // 79 is good. The threshold itself is still inside, so 80 is near and 80.5 outside. If the upper
  // threshold is the top of the scale, reaching or passing it is good, as 100 and 130 show, while
  // 99.5 is still near. In 3..4 no value is a full step from both ends, so nothing there is good.
  const Row rows[] = {
      {40, 100, 100, 100, TrackingBand::good},    {40, 100, 100, 130, TrackingBand::good},
      {40, 100, 100, 99.5, TrackingBand::near},   {40, 100, 100, 60, TrackingBand::good},
      {40, 100, 100, 40.5, TrackingBand::near},   {40, 100, 100, 39, TrackingBand::outside},
      {40, 80, 100, 85, TrackingBand::outside},   {40, 80, 100, 79.5, TrackingBand::near},
      {40, 80, 100, 60, TrackingBand::good},      {40, 80, 100, 80, TrackingBand::near},
      {40, 80, 100, 80.5, TrackingBand::outside}, {40, 80, 100, 79, TrackingBand::good},
      {3, 4, 10, 3.5, TrackingBand::near},        {3, 4, 10, 3, TrackingBand::near},
  };
  for (const auto& r : rows) {
    TrackingModel t{.endValue = r.scaleEnd, .selectedStartValue = r.lower, .selectedEndValue = r.upper};
    EXPECT_EQ(trackingBand(r.value, t), r.band) << r.value << " in " << r.lower << ".." << r.upper;
  }
  EXPECT_EQ(trackingBandColor(TrackingBand::good), QColor::fromRgba(0xFFAAFFAB));
  EXPECT_EQ(trackingBandColor(TrackingBand::near), QColor::fromRgba(0xFFFFECA8));
  EXPECT_EQ(trackingBandColor(TrackingBand::outside), QColor::fromRgba(0xFFFF626A));
}

TEST(TrackingRules, ValueTextsRoundPercentsAndKeepIntegersAndReals) {
  // The second argument marks a whole number, the third a percent. Percents are rounded with
  // halves going up, 57.5 to 58. Reals keep at least one decimal and are rounded to two, so 3.0
  // stays "3.0" and 3.456 becomes "3.46".
  EXPECT_EQ(trackingValueText(57.5, false, true), "58");
  EXPECT_EQ(trackingValueText(55.6, false, true), "56");
  EXPECT_EQ(trackingValueText(3.0, false, false), "3.0");
  EXPECT_EQ(trackingValueText(3.456, false, false), "3.46");
  EXPECT_EQ(trackingValueText(72, true, false), "72");
  EXPECT_TRUE(deliveredAsInteger(TypeTracking::pulse, 72));
  EXPECT_FALSE(deliveredAsInteger(TypeTracking::concentration, 3));
  EXPECT_TRUE(isPercentTracking(TypeTracking::selfControl));
  EXPECT_FALSE(isPercentTracking(TypeTracking::alfaGravity));
}

TEST(TrackingRules, PopUpColourHasItsOwnMarginsAndColours) {
  // The red is the one trackingBandColor() uses, but yellow and green are different shades. The
  // margin differs too: a value exactly 1 inside a threshold is yellow here, while trackingBand()
  // already calls it good.
  const QColor red = QColor::fromRgba(0xFFFF626A), yellow = QColor::fromRgba(0xFFFFE27B),
               green = QColor::fromRgba(0xFF8BFF89);
  EXPECT_EQ(popUpValueColor(60, 40, 80), green);
  EXPECT_EQ(popUpValueColor(41, 40, 80), yellow);
  EXPECT_EQ(popUpValueColor(79, 40, 80), yellow);
  EXPECT_EQ(popUpValueColor(39, 40, 80), red);
  EXPECT_EQ(popUpValueColor(81, 40, 80), red);
}

TEST(TrackingRules, RestOfferOpensAfterFifteenMinutesOrFromYAndNeedsAMinute) {
  // A fixed instant keeps the work times exact and independent of the clock of the machine.
  const app::Instant now{std::chrono::sys_days{std::chrono::year{2025} / 3 / 14}};
  struct Row {
    std::chrono::seconds work;
    double f;
    bool enabled;
    int rest;
    RestOfferRange range;
  };
  // Rest is one minute for each full five of work, so 4 min 59 s gives 0 and 35 min gives 7. The
  // range takes half of that, rounded down, to either side: 7 gives 7 - 3 = 4 up to 7 + 3 = 10,
  // and 1 stays 1..1. F equal to Y is enough to open the offer, but not with 0 minutes of rest.
  // Comparisons with NaN are false, so a missing F leaves only the work time to decide.
  const Row rows[] = {
      {14min, 2.0, false, 2, {1, 3, 2}},          {14min, 3.0, true, 2, {1, 3, 2}},
      {4min + 59s, 5.0, false, 0, {0, 0, 0}},     {5min, 5.0, true, 1, {1, 1, 1}},
      {20min, 0.0, true, 4, {2, 6, 4}},           {35min, 0.0, true, 7, {4, 10, 7}},
      {14min, std::nan(""), false, 2, {1, 3, 2}},
  };
  for (const auto& r : rows) {
    const WorkRest times = workRestOf(now, now - r.work);
    EXPECT_EQ(isRestEnabled(times, r.f, 3), r.enabled) << r.work.count();
    EXPECT_EQ(times.restMinutes, r.rest) << r.work.count();
    const RestOfferRange range = restOfferRange(times.restMinutes);
    EXPECT_EQ(range.minimum, r.range.minimum);
    EXPECT_EQ(range.maximum, r.range.maximum);
    EXPECT_EQ(range.value, r.range.value);
  }
  // No work start: no work, no rest.
  EXPECT_FALSE(isRestEnabled(workRestOf(now, std::nullopt), 9, 3));
}

TEST(TrackingRules, GrowthWordIsMinutesPerPercentOfFatigue) {
  // The arguments are work minutes and F. At F = 4, 40 minutes make 10 per unit and read as
  // normal, 20 make 5 and read as fast, 80 make 20 and read as slowly. With F at 0 there is
  // nothing to divide by and the word is slowly, even with no work. No work with some fatigue is
  // the fastest case.
  EXPECT_EQ(growthSpeed(40, 4.0), GrowthSpeed::normal);
  EXPECT_EQ(growthSpeed(20, 4.0), GrowthSpeed::fast);
  EXPECT_EQ(growthSpeed(80, 4.0), GrowthSpeed::slowly);
  EXPECT_EQ(growthSpeed(30, 0), GrowthSpeed::slowly);
  EXPECT_EQ(growthSpeed(0, 0), GrowthSpeed::slowly);
  EXPECT_EQ(growthSpeed(0, 2), GrowthSpeed::fast);
}

class TrackingWidgetsTest : public KitFixture {};

TEST_F(TrackingWidgetsTest, MetricDisplayStatusColourAndValueText) {
  struct Row {
    double lower, upper, value;
    QString status;
    QRgb color;
  };
  // The same band rules as in trackingBand(), now seen through the widget, so status word and
  // colour must change at the same values.
  const Row rows[] = {
      {40, 100, 100, "Excellent!", 0xFFAAFFAB},    {40, 100, 99.5, "Good", 0xFFFFECA8},
      {40, 100, 39, "Pay attantion", 0xFFFF626A},  {40, 80, 80, "Good", 0xFFFFECA8},
      {40, 80, 80.5, "Pay attantion", 0xFFFF626A}, {40, 80, 79, "Excellent!", 0xFFAAFFAB},
  };
  for (const auto& r : rows) {
    CustomSliderWidget slider({.lowerValue = r.lower,
                               .upperValue = r.upper,
                               .value = r.value,
                               .isPercent = true,
                               .isActive = true,
                               .model = percentTracking(r.lower, r.upper)});
    EXPECT_EQ(slider.statusText(), r.status) << r.value;
    EXPECT_EQ(slider.currentColor(), QColor::fromRgba(r.color)) << r.value;
    // The large display has its status as caption. The small one below has its title there,
    // although it still works out a status.
    EXPECT_EQ(slider.captionText(), r.status);
  }
  CustomSliderWidget small({.lowerValue = 3,
                            .upperValue = 4,
                            .isSmall = true,
                            .value = 3.456,
                            .title = "Concentration",
                            .isActive = true,
                            .model = {.endValue = 10, .selectedStartValue = 3, .selectedEndValue = 4}});
  EXPECT_EQ(small.valueText(), "3.46");
  EXPECT_EQ(small.captionText(), "Concentration");
  EXPECT_EQ(small.statusText(), "Good");  // a band narrower than 2 is never green inside
}

TEST_F(TrackingWidgetsTest, InactiveDisplayShowsADashInGreyAndThePreparingText) {
  CustomSliderWidget big(
      {.value = 70, .title = "Cognitive score", .isActive = false, .model = percentTracking(40, 100)});
  // The value 70 is passed in but must not appear while the display is inactive. Status, colour
  // and title line are replaced as well.
  EXPECT_EQ(big.valueText(), "-");
  EXPECT_EQ(big.statusText(), "");
  EXPECT_EQ(big.currentColor(), QColor::fromRgba(0xFF9DA2B0));
  EXPECT_EQ(big.titleLine(), "Loading...");
  // The same widget is switched to active, so the title and the status must follow the new fields
  // and not stay as they were at construction.
  big.setFields({.lowerValue = 40,
                 .upperValue = 100,
                 .value = 70,
                 .title = "Cognitive score",
                 .isActive = true,
                 .model = percentTracking(40, 100)});
  EXPECT_EQ(big.titleLine(), "Cognitive score");
  EXPECT_EQ(big.statusText(), "Excellent!");
}

// The preparing title ends in one ellipsis in every language; the fatigue sentence has the
// growth word in small letters and offers a break only once there is a minute of it.
TEST_F(TrackingWidgetsTest, PreparingTitleAndFatigueSentenceReadAsSentences) {
  const struct {
    const char* language;
    QString title, withRest, withoutRest;
  } cases[] = {
      {"en", "Loading...", "Fatigue accumulates slowly, take a break 5 min.", "Fatigue accumulates slowly"},
      {"es", "Cargando...", "El cansancio crece lento, tómate un descanso 5 min", "El cansancio crece lento"},
      {"ru", "Загрузка...", "Устаете медленно, рекомендуем отдохнуть 5 мин.", "Устаете медленно"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    // The language is loaded before the widgets are built and before the growth word is read,
    // since both take their texts from the current language.
    S::load(intl::Locale::fromTag(QString::fromLatin1(c.language)));
    CustomSliderWidget big({.value = 0, .title = "Cognitive score", .isActive = false});
    EXPECT_EQ(big.titleLine(), c.title);
    const QString slowly = S::current().fatigue_growth_slowly();
    RestCardWidget card(
        {.restMinutes = 5, .workMinutes = 25, .growthWord = slowly, .isRestAvailable = true, .isTrackingActive = true});
    EXPECT_EQ(card.infoText(), c.withRest);
    // isRestAvailable is left out and falls back to its default. With 0 rest minutes the sentence
    // must end after the growth word.
    card.setFields({.restMinutes = 0, .workMinutes = 4, .growthWord = slowly, .isTrackingActive = true});
    EXPECT_EQ(card.infoText(), c.withoutRest);
    // The label holds rich text, so the plain sentence is compared in its escaped form. Equality
    // also shows that no markup is added when there are no rest minutes to highlight.
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("fatigueInfo"))->text(), c.withoutRest.toHtmlEscaped());
  }
  // The loaded language is shared by the whole process, so English is put back for the tests that
  // follow.
  S::load(intl::Locale::fromTag(QStringLiteral("en")));
}

TEST_F(TrackingWidgetsTest, FatigueCardShowsItsBandOrItsInactiveForm) {
  RestCardWidget card({.restMinutes = 7,
                       .workMinutes = 37,
                       .fatiguePercent = 100,
                       .growthWord = "Fast",
                       .fatigueType = FatigueType::hard,
                       .isRestAvailable = true,
                       .isTrackingActive = true});
  EXPECT_EQ(card.badgeText(), "High");
  EXPECT_EQ(card.slotText(), QStringLiteral("37m"));
  // The growth word comes in as "Fast" and is put in small letters within the sentence.
  EXPECT_EQ(card.infoText(), "Fatigue accumulates fast, take a break 7 min.");
  EXPECT_EQ(card.restText(), "Switch to rest mode");
  EXPECT_EQ(card.restTextColor(), QColor(Qt::white));
  // The sweep is a fraction of the full arc, so 100 percent gives 1.0.
  EXPECT_DOUBLE_EQ(card.gauge()->sweep(), 1.0);
  EXPECT_EQ(card.gauge()->valueText(), "100");

  // An inactive card blanks the badge and the gauge text although a percentage is passed. The work
  // time stays, and the rest line follows isRestAvailable.
  card.setFields({.workMinutes = 3, .fatiguePercent = 20, .isRestAvailable = false, .isTrackingActive = false});
  EXPECT_EQ(card.badgeText(), "");
  EXPECT_EQ(card.gauge()->valueText(), "");
  // The space at the end belongs to the expected text.
  EXPECT_EQ(card.infoText(), "Here you will find information about accumulated fatigue ");
  EXPECT_EQ(card.slotText(), QStringLiteral("3m"));
  EXPECT_EQ(card.restText(), "it's too early to rest");
  EXPECT_EQ(card.restTextColor(), QColor::fromRgba(0xFF616060));
}

// The slot pill's minute unit and the ready presets' names follow the user's language; a
// preset the user named keeps its name.
TEST_F(TrackingWidgetsTest, TheSlotUnitAndTheReadyPresetNamesSpeakTheUsersLanguage) {
  struct Case {
    const char* language;
    const char* slot;
    const char* productivity;
    const char* effectivity;
    const char* education;
  };
  const Case cases[] = {
      {"en", "12m", "Productivity", "Effectivity", "Education"},
      {"es", "12min", "Productividad", "Efectividad", "Educación"},
      {"ru", "12м", "Продуктивность", "Эффективность", "Обучение"},
  };
  for (const Case& c : cases) {
    // Made before the card and the preset titles, which read the current language. It lives for
    // one pass of the loop.
    const ScopedLanguage language(QString::fromLatin1(c.language));
    const RestCardWidget card({.workMinutes = 12});
    EXPECT_EQ(card.slotText(), QString::fromUtf8(c.slot)) << c.language;
    // The stored English name serves as the key for the translation. A name that matches no ready
    // preset comes back unchanged, as the last check of the loop shows.
    EXPECT_EQ(presetTitle("Productivity", S::current()), QString::fromUtf8(c.productivity)) << c.language;
    EXPECT_EQ(presetTitle("Effectivity", S::current()), QString::fromUtf8(c.effectivity)) << c.language;
    EXPECT_EQ(presetTitle("Education", S::current()), QString::fromUtf8(c.education)) << c.language;
    EXPECT_EQ(presetTitle("Morning focus", S::current()), "Morning focus") << c.language;
  }
}

// Near-white pixels of `widget` rendered on black inside `area` (widget coordinates).
int whitePixels(QWidget* widget, const QRect& area) {
  QImage drawn(widget->size(), QImage::Format_RGB32);
  // The format has no alpha and a new QImage is uninitialised, so without the fill leftover memory
  // could be counted as white.
  drawn.fill(Qt::black);
  widget->render(&drawn);
  int count = 0;
  // The area is clipped to the image, and one wholly outside it counts 0. QRect's right() and
  // bottom() are the last pixels inside, hence the <= in both loops.
  for (int y = std::max(0, area.top()); y <= std::min(drawn.height() - 1, area.bottom()); ++y)
    for (int x = std::max(0, area.left()); x <= std::min(drawn.width() - 1, area.right()); ++x)
      if (drawn.pixelColor(x, y).lightness() > 235) ++count;
  return count;
}

TEST_F(TrackingWidgetsTest, FatigueCardShowsTheRestMinutesInWhiteAndKeepsItsPartsApart) {
  RestCardWidget card({.restMinutes = 7,
                       .workMinutes = 37,
                       .fatiguePercent = 64,
                       .growthWord = "Normal",
                       .fatigueType = FatigueType::normal,
                       .isRestAvailable = true,
                       .isTrackingActive = true});
  // The narrow width makes the information text wrap, and the height is the card's own wish.
  // Together they show whether that wish leaves room for all the parts.
  card.resize(350, card.sizeHint().height());
  // Children count as visible only once the card is shown, and the pending events let the layout
  // place them before any geometry is read.
  card.show();
  QCoreApplication::processEvents();
  QLabel* info = card.infoLabel();
  ASSERT_NE(info, nullptr);
  EXPECT_GT(whitePixels(&card, info->geometry()), 10) << "the rest minutes are drawn in the grey of the text";

  card.setFields({.workMinutes = 3, .fatiguePercent = 20, .isRestAvailable = false, .isTrackingActive = false});
  QCoreApplication::processEvents();
  // The geometry is read again after the events, because the new text may have moved or resized
  // the label.
  EXPECT_EQ(whitePixels(&card, info->geometry()), 0) << "the information text stays grey";

  // Every part inside the card, none over another.
  std::vector<QWidget*> parts;
  // Only direct children are compared. Deeper ones lie over their own parents by nature and would
  // be reported as overlaps.
  for (auto* part : card.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (part->isVisible()) parts.push_back(part);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    EXPECT_TRUE(card.rect().contains(parts[i]->geometry())) << parts[i]->metaObject()->className();
    // Starting at i + 1 takes each pair once and never compares a part with itself.
    for (std::size_t j = i + 1; j < parts.size(); ++j)
      EXPECT_FALSE(parts[i]->geometry().intersects(parts[j]->geometry()))
          << parts[i]->metaObject()->className() << " over " << parts[j]->metaObject()->className();
  }
  // heightForWidth() gives the height the wrapped text needs at the label's present width. This
  // runs after the switch to the inactive form, so it is the long information sentence that has to
  // fit.
  EXPECT_GE(info->height(), info->heightForWidth(info->width())) << "the information text is cut";
}

}  // namespace
}  // namespace lumaro::test
