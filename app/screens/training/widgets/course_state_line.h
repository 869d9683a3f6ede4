#pragma once

// What a course's one-line state shows, as pure functions of the course and the moment
// "now": the status walk over its trainings, the progress count, the countdown text and
// the course type's texts. No widgets here.

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

#include "app/models/network/course_records.h"
#include "app/models/training/course.h"

class S;

// The result of the status walk.
struct CourseLineStatus {
  api::CourseStatus shown = api::CourseStatus::locked;
  std::optional<QDateTime> pauseEnd = {};  // set with `timer`
  std::chrono::seconds sinceLastStamp{0};  // now − time stamp of the last training with one
  bool operator==(const CourseLineStatus&) const = default;
};

// Walks the course's trainings in list order; the last training that sets something
// decides. A time stamp at least one whole second ahead of `now` means a pause (`timer`,
// its end the stamp); one reached means `newTrainingAvailable` after a success, else
// `tryAgain`. A training without a readable stamp while the course has no status of its
// own means `newTrainingAvailable`. No trainings: `locked`.
CourseLineStatus courseLineStatus(const BciCourse& course, const QDateTime& now);

// The name of a course status in the user's language ("In progress" for IN_PROGRESS), as
// the state line shows a status it has no row of its own for.
QString courseStatusName(api::CourseStatus status, const S& texts);

// "completed/total" with both numbers through formatNumber ("05/25").
QString courseTrainingProgressCount(std::int64_t completed, std::int64_t total);

// The completed count a row shows: 0 in the play row of a course whose progress was
// reset, the course's own count otherwise.
std::int64_t shownCompletedCount(const BciCourse& course, api::CourseStatus shown);

// The seconds left until `end`, truncated, and never below 0.
std::int64_t secondsUntil(const QDateTime& end, const QDateTime& now);
// Hours (unpadded), minutes and seconds (two digits each): "1:05:09", "0:00:00".
QString countdownText(std::int64_t seconds);

// "3 days ago" with the day word in the count's plural form ("21 день назад", "2 дня
// назад"): the forms come from plural_day ("day-days", one and other; "день-дня-дней",
// one, few and many) and replace the day word that opens trainings_days_ago. A text of
// one word, or no forms, gives the count and trainings_days_ago as they stand.
QString daysAgoText(std::int64_t days, const S& texts);

namespace CourseTypeExtension {
// "Course training for stress resistance" for stressResistance; else the course's name,
// or "Title" without one.
QString title(CourseType type, const S& texts, const std::optional<QString>& courseName = std::nullopt);
// The stress-resistance course's onboarding text; "Description..." for another type.
QString onboardingMarkdown(CourseType type, const S& texts);
}  // namespace CourseTypeExtension
