/*
 * Checks the texts made from dates, times and durations for the backend, the database and the
 * screen, and the way back from an offset text to a shifted time. Tests that depend on the local
 * zone set it with ScopedTimeZone before they build a local QDateTime, because Qt resolves such a
 * value in the zone then in force. Tests of worded texts hold a ScopedLanguage in the same way.
 * The expected texts are written out by hand, so a change of format shows up here.
 */
#include "app/utils/date_time_formats.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/support/app_utils_time_zone.h"
#include "app/support/scoped_language.h"
#include "app/utils/bci_date_utils.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using lumaro::test::ScopedTimeZone;

QDateTime Local(int year, int month, int day, int hour, int minute, int second) {
  return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime);
}

QDateTime Utc(int year, int month, int day, int hour, int minute, int second) {
  return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

// What a local time on 16 December 2026 becomes for the backend in each zone.
struct ZoneCase {
  // A POSIX zone rule, whose sign is the reverse of the usual offset: "<+03>-3" is three hours
  // ahead of UTC.
  const char* rule;
  const char* offset;     // formattedTimeZoneOffset in December
  const char* dateTimeZ;  // formatDateTimeZ of 14:05:09 local
  const char* dayFrom;    // BciDateUtils.dateFrom
  const char* dayTo;      // BciDateUtils.dateTo
};

class DateTimeFormatsInZone : public testing::TestWithParam<ZoneCase> {};

TEST_P(DateTimeFormatsInZone, BackendTextsFollowTheLocalZone) {
  const ZoneCase& c = GetParam();
  ScopedTimeZone zone(c.rule);

  // A local time is turned into UTC and written without a zone mark: 14:05:09 at +03:00 becomes
  // 11:05:09.
  EXPECT_EQ(formatDateTimeZ(Local(2026, 12, 16, 14, 5, 9)), QLatin1String(c.dateTimeZ));
  EXPECT_EQ(formattedTimeZoneOffset(Local(2026, 12, 16, 14, 5, 9)), QLatin1String(c.offset));

  const BciDateUtils range(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
  // The first second, a middle one and the last second of one local day must give the same bounds.
  // At +03:00 the first of them is still 15 December in UTC, so taking the day from the UTC date
  // would give a different range.
  for (const QDateTime& anyTime :
       {Local(2026, 12, 16, 0, 0, 0), Local(2026, 12, 16, 14, 5, 9), Local(2026, 12, 16, 23, 59, 59)}) {
    EXPECT_EQ(range.dateFrom(anyTime), QLatin1String(c.dayFrom)) << anyTime.toString().toStdString();
    EXPECT_EQ(range.dateTo(anyTime), QLatin1String(c.dayTo)) << anyTime.toString().toStdString();
    // These two formats keep the local date and fix only the time of day, so their texts are the
    // same in every zone of the table.
    EXPECT_EQ(startDayFormat().format(anyTime), QLatin1String("2026-12-16T00:00:00"));
    EXPECT_EQ(endDayFormat().format(anyTime), QLatin1String("2026-12-16T23:59:59"));
  }
  // Seconds are dropped, not rounded: 09:07:59 stays 09:07.
  EXPECT_EQ(formatDateTimeHM(Local(2026, 12, 16, 9, 7, 59)), QLatin1String("09:07"));
  // A UTC date-time is formatted as it holds it.
  EXPECT_EQ(formatDateTimeHM(Utc(2026, 12, 16, 23, 1, 0)), QLatin1String("23:01"));
  EXPECT_EQ(formatDateTimeZ(Utc(2026, 12, 16, 14, 5, 9)), QLatin1String("2026-12-16T14:05:09"));

  // Times for the database are UTC whatever the zone.
  const Instant instant = std::chrono::sys_days{std::chrono::December / 16 / 2026} + 11h + 5min + 9s + 120ms;
  // Whole milliseconds take three decimals; a remainder in microseconds widens the fraction to
  // six.
  EXPECT_EQ(dbTime(instant), QLatin1String("2026-12-16 11:05:09.120Z"));
  EXPECT_EQ(dbTime(instant + 450us), QLatin1String("2026-12-16 11:05:09.120450Z"));
}

// At -00:30 the hour part is zero, so the minus must come from the whole offset. At +14:00 the
// local day begins at 10:00 UTC on the day before. The last two rules have summer time in opposite
// halves of the year: in December the first is at its standard -05:00 and the second at its summer
// +11:00.
INSTANTIATE_TEST_SUITE_P(
    Zones, DateTimeFormatsInZone,
    testing::Values(
        ZoneCase{"UTC0", "+00:00", "2026-12-16T14:05:09", "2026-12-16T00:00:00", "2026-12-16T23:59:59"},
        ZoneCase{"<+03>-3", "+03:00", "2026-12-16T11:05:09", "2026-12-15T21:00:00", "2026-12-16T20:59:59"},
        ZoneCase{"<+0530>-5:30", "+05:30", "2026-12-16T08:35:09", "2026-12-15T18:30:00", "2026-12-16T18:29:59"},
        ZoneCase{"<-0330>3:30", "-03:30", "2026-12-16T17:35:09", "2026-12-16T03:30:00", "2026-12-17T03:29:59"},
        ZoneCase{"<-0030>0:30", "-00:30", "2026-12-16T14:35:09", "2026-12-16T00:30:00", "2026-12-17T00:29:59"},
        ZoneCase{"<+14>-14", "+14:00", "2026-12-16T00:05:09", "2026-12-15T10:00:00", "2026-12-16T09:59:59"},
        ZoneCase{"EST5EDT,M3.2.0,M11.1.0", "-05:00", "2026-12-16T19:05:09", "2026-12-16T05:00:00",
                 "2026-12-17T04:59:59"},
        ZoneCase{"AEST-10AEDT,M10.1.0,M4.1.0/3", "+11:00", "2026-12-16T03:05:09", "2026-12-15T13:00:00",
                 "2026-12-16T12:59:59"}));

TEST(DateTimeFormats, DayWithoutLocalMidnightStartsAtItsFirstLocalInstant) {
  // Summer time begins on 1 November 2026 at 00:00, which becomes 01:00 (-02:00).
  ScopedTimeZone zone("<-03>3<-02>,M11.1.0/0,M2.3.0/0");
  const BciDateUtils range(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
  for (const QDateTime& anyTime : {Local(2026, 11, 1, 1, 0, 0), Local(2026, 11, 1, 18, 30, 0)}) {
    // The first instant, 01:00 at -02:00, is 03:00 UTC, and the last, 23:59:59 at -02:00, is
    // 01:59:59 UTC on the next day. This day is therefore 23 hours long, and adding 24 hours to
    // its start would overshoot the end.
    EXPECT_EQ(range.dateFrom(anyTime), QLatin1String("2026-11-01T03:00:00"));
    EXPECT_EQ(range.dateTo(anyTime), QLatin1String("2026-11-02T01:59:59"));
  }
  // The following day has its midnight again and starts one second after the previous range ends.
  EXPECT_EQ(range.dateFrom(Local(2026, 11, 2, 12, 0, 0)), QLatin1String("2026-11-02T02:00:00"));
}

// The offset belongs to the date passed in, not to the moment of the call, so one zone gives two
// answers.
TEST(DateTimeFormats, OffsetFollowsDaylightSavingTime) {
  ScopedTimeZone zone("EST5EDT,M3.2.0,M11.1.0");
  EXPECT_EQ(formattedTimeZoneOffset(Local(2026, 7, 1, 12, 0, 0)), QLatin1String("-04:00"));
  EXPECT_EQ(formattedTimeZoneOffset(Local(2026, 12, 1, 12, 0, 0)), QLatin1String("-05:00"));
}

TEST(DateTimeFormats, DurationOffsetTexts) {
  // The sign is taken from the whole duration and the parts from its size: -90 minutes is -01:30,
  // and -30 minutes keeps its minus although the hour is zero. Hours are padded to two digits but
  // may grow to three, and spare seconds are dropped.
  const std::vector<std::pair<Duration, const char*>> cases{
      {0min, "+00:00"},       {-90min, "-01:30"}, {100h, "+100:00"},
      {5h + 45min, "+05:45"}, {-30min, "-00:30"}, {3h + 30min + 59s, "+03:30"},
  };
  for (const auto& [duration, text] : cases) {
    EXPECT_EQ(DurationEx::format(duration), QLatin1String(text)) << text;
  }
}

TEST(DateTimeFormats, MinutesAndSecondsTexts) {
  // Minutes are not carried into hours, so 2 h 5 min reads 125:00. The sign is lost, as -30 s
  // shows, and a part of a second is cut off, not rounded up.
  const std::vector<std::pair<Duration, const char*>> cases{
      {45s, "00:45"},  {7min + 5s, "07:05"}, {2h + 5min, "125:00"},
      {-30s, "00:30"}, {0s, "00:00"},        {59s + 999ms, "00:59"},
  };
  for (const auto& [duration, text] : cases) {
    EXPECT_EQ(DurationExtensions::toMMSS(duration), QLatin1String(text)) << text;
  }
}

TEST(DateTimeFormats, ElapsedHoursAndMinutes) {
  const lumaro::test::ScopedLanguage english(QStringLiteral("en"));
  EXPECT_EQ(formatElapsedTimeHM(59min), QLatin1String("0h 59m"));
  // The 59 spare seconds do not round the minutes up to 6, and neither number is padded.
  EXPECT_EQ(formatElapsedTimeHM(2h + 5min + 59s), QLatin1String("2h 5m"));
}

TEST(DateTimeFormats, ElapsedHoursAndMinutesInTheCurrentLanguage) {
  const lumaro::test::ScopedLanguage russian(QStringLiteral("ru"));
  EXPECT_EQ(formatElapsedTimeHM(1h), QString::fromUtf8("1ч 0м"));
}

TEST(DateTimeFormats, SumOfDurations) {
  EXPECT_EQ(getSumOfDurations({}), Duration::zero());
  EXPECT_EQ(getSumOfDurations({1min, 30s, -10s}), 80s);
}

TEST(DateTimeFormats, AdjustByTimezoneOffsetMovesTheTimeAndKeepsItsKind) {
  const QDateTime utc = Utc(2026, 12, 16, 10, 0, 0);
  // The offset may stand anywhere in the text, and the first one found counts: "+14:00 and -02:00"
  // moves 10:00 by 14 hours to midnight of the next day.
  const std::vector<std::pair<const char*, QDateTime>> cases{
      {"+03:00", Utc(2026, 12, 16, 13, 0, 0)},
      {"-03:30", Utc(2026, 12, 16, 6, 30, 0)},
      {"UTC+03:00", Utc(2026, 12, 16, 13, 0, 0)},
      {"+14:00 and -02:00", Utc(2026, 12, 17, 0, 0, 0)},
  };
  for (const auto& [offset, expected] : cases) {
    const QDateTime adjusted = TimezoneOffsetExtension::adjustByTimezoneOffset(utc, QString::fromLatin1(offset));
    EXPECT_EQ(adjusted, expected) << offset;
    EXPECT_EQ(adjusted.timeSpec(), Qt::UTC) << offset;
  }
  ScopedTimeZone zone("<+03>-3");
  const QDateTime local =
      TimezoneOffsetExtension::adjustByTimezoneOffset(Local(2026, 12, 16, 10, 0, 0), QStringLiteral("+01:00"));
  EXPECT_EQ(local.timeSpec(), Qt::LocalTime);
  // The offset is added to the clock time and does not replace the zone: 10:00 local with "+01:00"
  // is 11:00 local, though the zone itself is at +03:00.
  EXPECT_EQ(local.time(), QTime(11, 0));
}

TEST(DateTimeFormats, AdjustByTimezoneOffsetRefusesOtherForms) {
  // Refused are a one-digit hour, an empty text, a missing sign and a hyphen in place of the
  // colon.
  for (const char* offset : {"+3:00", "", "03:00", "+03-00"}) {
    try {
      TimezoneOffsetExtension::adjustByTimezoneOffset(Utc(2026, 1, 1, 0, 0, 0), QString::fromLatin1(offset));
      ADD_FAILURE() << "accepted " << offset;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), R"(Invalid timezone offset format. Use "+HH:mm" or "-HH:mm".)");
    }
  }
}

TEST(DatePattern, CopiesLettersItDoesNotKnowAndQuotedText) {
  const QDateTime t(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::UTC);
  // In the patterns T is copied as it is, while Z writes nothing. A single letter leaves a number
  // unpadded, and SSS pads 89 ms to 089. Two quotes in a row stand for one quote, inside quoted
  // text and outside it.
  const std::vector<std::pair<const char*, const char*>> cases{
      {"dd/MM/yyyy HH:mm:ss", "04/03/2026 05:06:07"},
      {"yyyy-MM-ddTHH:mm:ssZ", "2026-03-04T05:06:07"},
      {"d.M.yy H:m:s.SSS", "4.3.26 5:6:7.089"},
      {"'at' HH 'o''clock'", "at 05 o'clock"},
      {"''HH''", "'05'"},
  };
  for (const auto& [pattern, text] : cases) {
    EXPECT_EQ(DateFormat(QString::fromLatin1(pattern)).format(t), QLatin1String(text)) << pattern;
  }
}

}  // namespace
}  // namespace app
