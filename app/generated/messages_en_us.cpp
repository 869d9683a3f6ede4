// The US English message table ("en_US"). Its plain texts are the accessors' own English
// texts, kept in messages_en_us.inc.

#include "app/generated/messages_en_us.h"

#include "app/generated/message_table.h"
#include "app/generated/messages_all.h"

namespace intl {
namespace messages_en_us {

using table::arg;
using table::text;

// clang-format off
QString m0(const MessageArgs& a) { return text(u"4. Make sure that the available firmware version is: ") + arg(a, 0) + text(u"."); }
// Message functions read their arguments by position, so the order used by the accessors in
// l10n.cpp must match the indexes here. With 5 seconds this gives "Disconnection after 5 sec...".
QString m1(const MessageArgs& a) { return text(u"Disconnection after ") + arg(a, 0) + text(u" sec..."); }
QString m2(const MessageArgs& a) { return text(u"It's easy to relax  (threshold: ") + arg(a, 0) + text(u")"); }
QString m3(const MessageArgs& a) { return text(u"Deep rest  (threshold: ") + arg(a, 0) + text(u")"); }
QString m4(const MessageArgs& a) { return text(u"Normal rest  (threshold: ") + arg(a, 0) + text(u")"); }
QString m5(const MessageArgs& a) {
  // The percent signs belong to the text, so callers pass bare numbers: 12, 8 and 5 read "Alpha
  // rhythm: 12%, Beta rhythm: 8%, and Theta rhythm: 5%."
  return text(u"Take note of how your brainwave power has changed before and after the training.\nAlpha rhythm: ") +
         arg(a, 0) + text(u"%, Beta rhythm: ") + arg(a, 1) + text(u"%, and Theta rhythm: ") + arg(a, 2) +
         text(u"%.\nAlpha waves dominate during relaxation, while beta waves decrease. When you enter light sleep (the first stage of sleep), theta waves become dominant");
}
QString m6(const MessageArgs& a) {
  return text(u"You can select a period of silence between instructions. The default interval is 10 seconds, with a maximum of 120 seconds. The total meditation duration is ") +
         arg(a, 0) + text(u" minutes with chosen delays.");
}
QString m7(const MessageArgs& a) { return text(u"Currently selected language is ") + arg(a, 0); }
QString m8(const MessageArgs& a) { return text(u"AVG ") + arg(a, 0) + text(u":"); }
QString m9(const MessageArgs& a) { return text(u"MAX ") + arg(a, 0) + text(u":"); }
QString m10(const MessageArgs& a) { return text(u"MIN ") + arg(a, 0) + text(u":"); }
QString m11(const MessageArgs& a) { return arg(a, 0) + text(u" completed!"); }
QString m12(const MessageArgs& a) {
  // These forms leave out the number, unlike the three plural messages below, so a caller that
  // wants "3 days" has to write the 3 itself.
  return pluralForm(table::count(a), {.zero = std::nullopt, .one = text(u"day"), .few = std::nullopt, .other = text(u"days")});
}
QString m13(const MessageArgs& a) {
  // The argument is used twice: as text for display and, through table::count, as a number for
  // choosing the form. An argument that is no number is therefore shown as it is but chosen for as
  // 0.
  const QString n = arg(a, 0);
  return pluralForm(table::count(a), {.zero = n + text(u" hours"), .one = n + text(u" hour"), .few = n + text(u" hours"), .other = n + text(u" hours")});
}
QString m14(const MessageArgs& a) {
  const QString n = arg(a, 0);
  // All four forms are built before one is chosen. The few form repeats the other form because the
  // choice follows the current locale name, and a language with a few form must still get an
  // English text such as "3 levels".
  return pluralForm(table::count(a), {.zero = n + text(u" levels"), .one = n + text(u" level"), .few = n + text(u" levels"), .other = n + text(u" levels")});
}
QString m15(const MessageArgs& a) {
  const QString n = arg(a, 0);
  return pluralForm(table::count(a), {.zero = n + text(u" slots"), .one = n + text(u" slot"), .few = n + text(u" slots"), .other = n + text(u" slots")});
}
QString m16(const MessageArgs& a) { return text(u"Progress: ") + arg(a, 0) + text(u"%"); }
QString m17(const MessageArgs& a) { return text(u"Hi ") + arg(a, 0) + text(u",\nWhat’s your last name?"); }
// The line break is part of the text and puts "a week" under the percentage.
QString m18(const MessageArgs& a) { return arg(a, 0) + text(u"%\na week"); }
QString m19(const MessageArgs& a) {
  return text(u"Your IAPF value is currently higher than usual by ") + arg(a, 0) +
         text(u". This is not bad, but it's unusual for you. It's worth paying attention to");
}
QString m20(const MessageArgs& a) {
  // Argument 0 is the iaf value and argument 1 the iapf value, as stats_rec_common passes them.
  return text(u"iAF (individual alfa frequency) now ") + arg(a, 0) + text(u", iAPF (individual alfa peak frequency) now ") + arg(a, 1);
}
QString m21(const MessageArgs& a) {
  return text(u"Your IAPF value is currently lower than usual by ") + arg(a, 0) +
         text(u". This is unusual for you. It's worth paying attention to. You might want to rest or avoid tasks that require high focus and concentration");
}
QString m22(const MessageArgs& a) { return text(u"This is ") + arg(a, 0) + text(u"% less than other users"); }
QString m23(const MessageArgs& a) { return text(u"This is ") + arg(a, 0) + text(u"% more than other users"); }
QString m24(const MessageArgs& a) { return text(u"Fatigue accumulates ") + arg(a, 0) + text(u", take a break "); }
QString m25(const MessageArgs& a) { return text(u"Fatigue accumulates ") + arg(a, 0) + text(u", take a break"); }
QString m26(const MessageArgs& a) { return arg(a, 0) + text(u" min."); }
QString m27(const MessageArgs& a) {
  // Argument 1 already carries its unit, as plural_hours gives it. With 70 and "8 hours" the text
  // ends "more than 70% of your time at rest. The next lesson will be available in 8 hours."
  return text(u"You have a good result. You have spent more than ") + arg(a, 0) +
         text(u"% of your time at rest. The next lesson will be available in ") + arg(a, 1) + text(u".");
}
QString m28(const MessageArgs& a) { return text(u"threshold: ") + arg(a, 0); }
QString m29(const MessageArgs& a) {
  return text(u"Your results are perfect. You have spent more than ") + arg(a, 0) +
         text(u"% of your time at rest. The next lesson will be available in ") + arg(a, 1) + text(u".");
}
QString m30(const MessageArgs& a) {
  return text(u"You didn't manage to relax enough to do the exercise. You have spent ") + arg(a, 0) +
         text(u"% of the time at rest. Take a break and try again");
}
QString m31(const MessageArgs& a) {
  // The word "training" stands between count and unit, so they come as two arguments: 3 and "days"
  // give "for 3 training days". The unit must be the bare word, as plural_days returns it.
  return text(u"You have not been in training for ") + arg(a, 0) + text(u" training ") + arg(a, 1) +
         text(u", so your progress has been reset.");
}
QString m32(const MessageArgs& a) { return text(u"Fatigue accumulates ") + arg(a, 0); }
// clang-format on

}  // namespace messages_en_us

namespace {

#define P LUMARO_TABLE_PLAIN
// Rows name their function without a namespace, so it is added here, where the table is built
// outside messages_en_us. The row's arity is handed on with the function and has to agree with the
// arguments that function reads.
#define F(name, function, arity) LUMARO_TABLE_FUNCTION(name, messages_en_us::function, arity)
// The rows are constant expressions, so the array is ready before any code runs and lasts for the
// whole program.
constexpr MessageEntry kEntries[] = {
#include "app/generated/messages_en_us.inc"
};
#undef P
#undef F

}  // namespace

const MessageLookup& messagesEnUs() {
  // Built once, at the first call, even if several threads arrive together. Plain accessors call
  // this directly for their fallback, so the English table gets built even when another language
  // is loaded. Its name is the one under which _findExact returns it.
  static const MessageLookup kTable(QStringLiteral("en_US"), kEntries);
  return kTable;
}

}  // namespace intl
