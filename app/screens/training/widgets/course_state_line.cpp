/*
 * Turns a course and a moment into what its one-line state displays. courseLineStatus picks the
 * status and the pause's end; the other functions turn such results, counts and seconds into
 * localized or formatted text. They keep no state here, and the caller passes in the moment.
 */
#include "app/screens/training/widgets/course_state_line.h"

#include "app/generated/l10n.h"
#include "app/gui/ui_utils.h"

CourseLineStatus courseLineStatus(const BciCourse& course, const QDateTime& now) {
  CourseLineStatus out;
  for (const auto& training : course.trainings) {
    const std::optional<QDateTime> stamp = training.timer ? readTimer(*training.timer) : std::nullopt;
    // Without a course status, a training lacking a stamp overrides an earlier pause: a stamp
    // ahead followed by no stamp ends as newTrainingAvailable with pauseEnd cleared, while
    // sinceLastStamp still belongs to the earlier training.
    if (!course.status && !stamp) {
      out.shown = api::CourseStatus::newTrainingAvailable;
      out.pauseEnd.reset();
    }
    if (!stamp) continue;
    // Division truncates towards zero: a stamp 1500 ms ahead gives -1 and is a pause, one 900 ms
    // ahead gives 0 and counts as reached.
    out.sinceLastStamp = std::chrono::seconds(stamp->msecsTo(now) / 1000);
    if (out.sinceLastStamp.count() < 0) {
      out.shown = api::CourseStatus::timer;
      out.pauseEnd = stamp;
    } else {
      out.shown = training.isSuccessful ? api::CourseStatus::newTrainingAvailable : api::CourseStatus::tryAgain;
      out.pauseEnd.reset();
    }
  }
  return out;
}

QString courseTrainingProgressCount(std::int64_t completed, std::int64_t total) {
  return app::formatNumber(completed) + QLatin1Char('/') + app::formatNumber(total);
}

QString courseStatusName(api::CourseStatus status, const S& texts) {
  using api::CourseStatus;
  switch (status) {
    case CourseStatus::inProgress: return texts.trainings_inProgress();
    case CourseStatus::completed: return texts.trainings_completed();
    case CourseStatus::progressWasReset: return texts.trainings_failed();
    case CourseStatus::canceled: return texts.trainings_canceled();
    case CourseStatus::newTrainingAvailable: return texts.trainings_newTrainingAvailable();
    case CourseStatus::tryAgain: return texts.trainings_tryAgain();
    case CourseStatus::timer: return texts.trainings_cooldown();
    case CourseStatus::locked: return texts.trainings_locked();
    case CourseStatus::deviceDisconnected: return texts.device_deviceDisconnected();
    case CourseStatus::calibrating: return texts.trainings_calibrationInProgress();
  }
  return {};
}

std::int64_t shownCompletedCount(const BciCourse& course, api::CourseStatus shown) {
  const bool playRow = shown == api::CourseStatus::tryAgain || shown == api::CourseStatus::newTrainingAvailable;
  if (playRow && course.status == api::CourseStatus::progressWasReset) return 0;
  return course.trainingsCompletedCount;
}

std::int64_t secondsUntil(const QDateTime& end, const QDateTime& now) {
  return std::max<qint64>(0, now.msecsTo(end) / 1000);
}

// For 3909 seconds: 3909 / 3600 = 1 hour, 65 % 60 = 5 minutes, 3909 % 60 = 9 seconds, so
// "1:05:09".
QString countdownText(std::int64_t seconds) {
  seconds = std::max<std::int64_t>(0, seconds);
  return QStringLiteral("%1:%2:%3")
      .arg(seconds / 3600)
      .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString daysAgoText(std::int64_t days, const S& texts) {
  const QString count = QString::number(days);
  const QString phrase = texts.trainings_days_ago();
  const qsizetype blank = phrase.indexOf(QLatin1Char(' '));
  const QStringList forms = texts.plural_day().split(QLatin1Char('-'), Qt::SkipEmptyParts);
  // A blank at 0 has no word before it to replace, so it is treated like no blank at all.
  if (blank <= 0 || forms.isEmpty()) return count + QLatin1Char(' ') + phrase;
  const QString category = intl::pluralCategory(double(days), intl::currentLocaleName());
  QString word = forms.back();  // many and other
  // With "day-days", 3 is `other`, takes the last form and gives "3 days ago". A `few` with just
  // two forms keeps the last one too, so forms[1] is read only where a middle form exists.
  if (category == QLatin1String("one"))
    word = forms.front();
  else if ((category == QLatin1String("few") || category == QLatin1String("two")) && forms.size() > 2)
    word = forms[1];
  // mid(blank) keeps the blank itself, so no space is added between the word and the rest.
  return count + QLatin1Char(' ') + word + phrase.mid(blank);
}

namespace CourseTypeExtension {

QString title(CourseType type, const S& texts, const std::optional<QString>& courseName) {
  if (type == CourseType::stressResistance) return texts.course_training_stressResistance();
  return courseName.value_or(QStringLiteral("Title"));
}

QString onboardingMarkdown(CourseType type, const S& texts) {
  if (type == CourseType::stressResistance) return texts.course_stress_resistance_onboarding_md();
  return QStringLiteral("Description...");
}

}  // namespace CourseTypeExtension
