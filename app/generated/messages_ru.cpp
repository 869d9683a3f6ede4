// The Russian message table ("ru").

#include "app/generated/message_table.h"
#include "app/generated/messages_all.h"

namespace intl {
namespace messages_ru {
namespace {

using table::arg;
using table::text;

// clang-format off
QString m0(const MessageArgs& a) { return text(u"4 - Убедитесь что доступная версия прошивки: ") + arg(a, 0); }
// The shortened unit does not inflect, so 1, 3 and 5 all fit before "сек" without a plural choice.
QString m1(const MessageArgs& a) { return text(u"Отключение через ") + arg(a, 0) + text(u" сек..."); }
QString m2(const MessageArgs& a) { return text(u"Легко отдыхать  (пороги: ") + arg(a, 0) + text(u")"); }
QString m3(const MessageArgs& a) { return text(u"Глубокий отдых  (пороги: ") + arg(a, 0) + text(u")"); }
QString m4(const MessageArgs& a) { return text(u"Нормальный отдых  (пороги: ") + arg(a, 0) + text(u")"); }
// Alpha, beta and theta are read by index in that order, as in the Spanish m5, so one argument
// list serves both languages.
QString m5(const MessageArgs& a) {
  return text(u"Обратите внимание на то, как изменилась мощность ритмов вашего мозга до тренинга и после. Альфа ритм ") +
         arg(a, 0) + text(u"%, Бета ритм ") + arg(a, 1) + text(u"% и Тета ритм ") + arg(a, 2) +
         text(u"%. Альфа-волны доминируют во время расслабления, а бета-ритмы ослабевают. Когда вы переходите в стадию лёгкого сна (первая стадия сна), тета-ритмы становятся доминирующими.");
}
// The default of 10 and the maximum of 120 seconds are written into the sentence, as in the
// Spanish table; keep the two in step. The dot of "мин." also ends the sentence.
QString m6(const MessageArgs& a) {
  return text(u"Вы можете выбрать период тишины между инструкциями. По умолчанию 10 секунд. Максимум 120 секунд. Длительность тренинга, учитывая задержки, ") +
         arg(a, 0) + text(u" мин.");
}
// Names the language from the argument, which the Spanish m7 leaves out; both rows still have the
// figure 1.
QString m7(const MessageArgs& a) { return text(u"Текущий язык ") + arg(a, 0); }
// The labels of m8 to m10 stay in Latin letters here, whereas the Spanish table translates them.
QString m8(const MessageArgs& a) { return text(u"AVG ") + arg(a, 0) + text(u":"); }
QString m9(const MessageArgs& a) { return text(u"MAX ") + arg(a, 0) + text(u":"); }
QString m10(const MessageArgs& a) { return text(u"MIN ") + arg(a, 0) + text(u":"); }
// The argument opens the sentence, so it is shown with whatever capital letter it arrives with.
QString m11(const MessageArgs& a) { return arg(a, 0) + text(u" завершен!"); }
// The days of this table keep their English words.
QString m12(const MessageArgs& a) {
  // Only the word is returned, and `zero` and `few` get no text of their own: English needs just
  // the two forms given here.
  return pluralForm(table::count(a), {.zero = std::nullopt, .one = text(u"day"), .few = std::nullopt, .other = text(u"days")});
}
QString m13(const MessageArgs& a) {
  const QString n = arg(a, 0);
  // Russian needs three noun forms: "1 час", "3 часа" and "5 часов". They sit in `one`, `few` and
  // `other`, so `other` must hold the genitive plural and not a copy of `few`.
  return pluralForm(table::count(a), {.zero = n + text(u" час"), .one = n + text(u" час"), .few = n + text(u" часа"), .other = n + text(u" часов")});
}
// The levels of this table keep their English forms.
QString m14(const MessageArgs& a) {
  // Taken once, since each of the four candidate texts starts with it.
  const QString n = arg(a, 0);
  return pluralForm(table::count(a), {.zero = n + text(u" levels"), .one = n + text(u" level"), .few = n + text(u" levels"), .other = n + text(u" levels")});
}
QString m15(const MessageArgs& a) {
  const QString n = arg(a, 0);
  // Same pattern as m13, with "1 слот", "3 слота" and "5 слотов" as the three forms.
  return pluralForm(table::count(a), {.zero = n + text(u" слот"), .one = n + text(u" слот"), .few = n + text(u" слота"), .other = n + text(u" слотов")});
}
QString m16(const MessageArgs& a) { return text(u"Прогресс: ") + arg(a, 0) + text(u"%"); }
// The first name is not part of this text.
QString m17(const MessageArgs& /*a*/) { return text(u"Укажите вашу фамилию"); }
// The line break sets the percentage above the words; the Spanish m18 keeps both on one line.
QString m18(const MessageArgs& a) { return arg(a, 0) + text(u"%\nв неделю"); }
// The size of the difference is placed right before the full stop, so a unit must be part of the
// argument. m21 works the same way for a value below the usual.
QString m19(const MessageArgs& a) {
  return text(u"Ваше значение IAPF сейчас выше, чем обычно на ") + arg(a, 0) +
         text(u". Это не плохо, но это состояние не нормально для вас. Стоит обратить на это внимание");
}
// iAF comes first and iAPF second, the same order as in the Spanish m20.
QString m20(const MessageArgs& a) {
  return text(u"IAF (Индивидуальная частота альфа-ритма) сейчас ") + arg(a, 0) + text(u", IAPF (Индивидуальная частота альфа-пика) сейчас ") + arg(a, 1) + text(u".");
}
QString m21(const MessageArgs& a) {
  return text(u"Ваше значение IAPF сейчас ниже, чем обычно на ") + arg(a, 0) +
         text(u". Это состояние не нормально для вас. Стоит обратить на это внимание. Возможно, стоит отдохнуть или воздержаться от работы, которая требует высокой концентрации и собранности");
}
// "меньше" already says which way the difference goes, so the argument must have no sign: 5 gives
// "На 5% меньше". m23 says the same for more.
QString m22(const MessageArgs& a) { return text(u"На ") + arg(a, 0) + text(u"% меньше чем у других пользователей"); }
QString m23(const MessageArgs& a) { return text(u"На ") + arg(a, 0) + text(u"% больше чем у других пользователей"); }
// m25 repeats this text under a second message name, so a new wording has to go into both.
QString m24(const MessageArgs& a) { return text(u"Устаете ") + arg(a, 0) + text(u", рекомендуем отдохнуть "); }
QString m25(const MessageArgs& a) { return text(u"Устаете ") + arg(a, 0) + text(u", рекомендуем отдохнуть "); }
QString m26(const MessageArgs& a) { return arg(a, 0) + text(u" мин."); }
// The share of time is argument 0 and gets its percent sign here; the wait is argument 1 and is
// printed as it comes, unit included. m29 shares this order, while m30 takes the share alone.
QString m27(const MessageArgs& a) {
  return text(u"У вас хороший результат. Вы провели более ") + arg(a, 0) +
         text(u"% времени в состоянии покоя. Следующее занятие будет доступно через ") + arg(a, 1) + text(u".");
}
// Nothing follows the argument, so it ends the text just as it was passed.
QString m28(const MessageArgs& a) { return text(u"Сегодня ваш порог: ") + arg(a, 0); }
QString m29(const MessageArgs& a) {
  return text(u"Ваши результаты идеальны. Вы провели более ") + arg(a, 0) +
         text(u"% времени в состоянии покоя. Следующее занятие будет доступно через ") + arg(a, 1) + text(u".");
}
QString m30(const MessageArgs& a) {
  return text(u"У вас не получилось расслабиться достаточно, чтобы выполнить упражнение. Вы провели в состоянии покоя ") + arg(a, 0) +
         text(u"% времени. Отдохните и попробуйте снова");
}
// The second argument is a word that this text cannot inflect, so it has to arrive in the form
// that fits the number before it.
QString m31(const MessageArgs& a) {
  return text(u"Вы пропустили ") + arg(a, 0) + text(u" ") + arg(a, 1) + text(u" и поэтому ваш прогресс сброшен");
}
// clang-format on

}  // namespace
}  // namespace messages_ru

namespace {

using namespace messages_ru;

// Short names for the rows below; they are undefined right after the array so that later code
// cannot pick them up.
#define P LUMARO_TABLE_PLAIN
#define F LUMARO_TABLE_FUNCTION
// Rows stand in the same order as in the Spanish table, sorted by message name, with functions
// numbered to match. A message added in the middle therefore shifts the numbers after it if that
// match is to be kept. The array is local to this source, so its name does not clash with the
// Spanish one.
constexpr MessageEntry kEntries[] = {
    F(device_firmwareUpdate_4, m0, 1)
    F(disconnect_after_x_seconds, m1, 1)
    F(expSettings_slots_restEasy, m2, 1)
    F(expSettings_slots_restHard, m3, 1)
    F(expSettings_slots_restMedium, m4, 1)
    F(full_reboot_results_desc, m5, 3)
    F(guided_meditation_settings_pause_desc, m6, 1)
    F(language_selected_message, m7, 1)
    F(line_graph_results__avg_feedback, m8, 1)
    F(line_graph_results__max_feedback, m9, 1)
    F(line_graph_results__min_feedback, m10, 1)
    F(notification_training_completed, m11, 1)
    F(plural_days, m12, 1)
    F(plural_hours, m13, 1)
    F(plural_levels, m14, 1)
    F(plural_slots, m15, 1)
    F(pulse_training_progress_title, m16, 1)
    F(registration_whatsYourSecondName, m17, 1)
    F(stats_aWeek, m18, 1)
    F(stats_rec_better, m19, 1)
    F(stats_rec_common, m20, 2)
    F(stats_rec_worse, m21, 1)
    F(stats_thisIsLessThanOtherUsers, m22, 1)
    F(stats_thisIsMoreThanOtherUsers, m23, 1)
    F(tracking_fatigueAcc, m24, 1)
    F(tracking_fatigueAcc2, m25, 1)
    F(tracking_restSpeed, m26, 1)
    F(trainings_goodDesc, m27, 2)
    F(trainings_graphExplanation, m28, 1)
    F(trainings_perfectDesc, m29, 2)
    F(trainings_tryAgainDesc, m30, 1)
    F(trainings_youHaveNotTrained, m31, 2)
};
#undef P
#undef F

}  // namespace

// Hands out a reference to one shared table, so callers must not delete it; it lives until static
// objects are destroyed at exit.
const MessageLookup& messagesRu() {
  static const MessageLookup kTable(QStringLiteral("ru"), kEntries);
  return kTable;
}

}  // namespace intl
