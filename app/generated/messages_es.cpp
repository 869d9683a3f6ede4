// The Spanish message table ("es").

#include "app/generated/message_table.h"
#include "app/generated/messages_all.h"

namespace intl {
namespace messages_es {
namespace {

using table::arg;
using table::text;

// clang-format off
QString m0(const MessageArgs& a) { return text(u"4. Asegúrate de que la versión de firmware disponible sea: ") + arg(a, 0) + text(u"."); }
// The three dots belong to the text, so the argument is only the number of seconds.
QString m1(const MessageArgs& a) { return text(u"Desconexión después de ") + arg(a, 0) + text(u" segundos..."); }
// m3 and m4 follow the same pattern and differ only in the kind of rest they name, so a change to
// the bracketed part belongs in all three.
QString m2(const MessageArgs& a) { return text(u"Descanso fácil (umbral: ") + arg(a, 0) + text(u")"); }
QString m3(const MessageArgs& a) { return text(u"Descanso profundo (umbral: ") + arg(a, 0) + text(u")"); }
QString m4(const MessageArgs& a) { return text(u"Descanso normal (umbral: ") + arg(a, 0) + text(u")"); }
// Indexes 0, 1 and 2 are alpha, beta and theta. With 30, 20 and 10 the middle reads "Ritmo alfa:
// 30%, ritmo beta: 20%, y ritmo theta: 10%". Swapped arguments would still read well but report
// the wrong rhythms.
QString m5(const MessageArgs& a) {
  return text(u"Observa cómo ha cambiado el poder de tus ondas cerebrales antes y después del entrenamiento. Ritmo alfa: ") +
         arg(a, 0) + text(u"%, ritmo beta: ") + arg(a, 1) + text(u"%, y ritmo theta: ") + arg(a, 2) +
         text(u"%. Las ondas alfa predominan durante la relajación, mientras que las beta disminuyen. En la primera fase del sueño, las ondas theta se vuelven dominantes.");
}
// Only the total length is an argument. The 10 and 120 seconds are fixed words, so a change of
// those limits has to be made in this text by hand.
QString m6(const MessageArgs& a) {
  return text(u"Puedes seleccionar un período de silencio entre las instrucciones. El intervalo predeterminado es de 10 segundos, con un máximo de 120 segundos. La duración total de la meditación es de ") +
         arg(a, 0) + text(u" minutos con los retrasos elegidos.");
}
// The language is not part of this text.
QString m7(const MessageArgs& /*a*/) { return text(u"El idioma seleccionado actualmente es"); }
QString m8(const MessageArgs& a) { return text(u"PROM ") + arg(a, 0) + text(u":"); }
QString m9(const MessageArgs& a) { return text(u"MÁX ") + arg(a, 0) + text(u":"); }
QString m10(const MessageArgs& a) { return text(u"MÍN ") + arg(a, 0) + text(u":"); }
// Spanish opens and closes the exclamation, so the argument sits between the two marks and must
// bring no punctuation of its own.
QString m11(const MessageArgs& a) { return text(u"¡") + arg(a, 0) + text(u" completado!"); }
// Gives the word alone, without the number, unlike m13 to m15. m31 sets two arguments side by
// side, so 3 and "días" passed there read "durante 3 días".
QString m12(const MessageArgs& a) {
  return pluralForm(table::count(a), {.zero = std::nullopt, .one = text(u"día"), .few = std::nullopt, .other = text(u"días")});
}
// The hours, levels and slots of this table keep their English forms.
QString m13(const MessageArgs& a) {
  // The number shown comes from argument 0, while the form is chosen by table::count; both must
  // speak of the same quantity, or number and noun would disagree.
  const QString n = arg(a, 0);
  // All four candidates are built before pluralForm receives them. For "1" the `one` text is "1
  // hour", for "5" the `other` text is "5 hours". The named fields must keep this order, since C++
  // wants them in order of declaration.
  return pluralForm(table::count(a), {.zero = n + text(u" hours"), .one = n + text(u" hour"), .few = n + text(u" hours"), .other = n + text(u" hours")});
}
QString m14(const MessageArgs& a) {
  const QString n = arg(a, 0);
  return pluralForm(table::count(a), {.zero = n + text(u" levels"), .one = n + text(u" level"), .few = n + text(u" levels"), .other = n + text(u" levels")});
}
QString m15(const MessageArgs& a) {
  const QString n = arg(a, 0);
  return pluralForm(table::count(a), {.zero = n + text(u" slots"), .one = n + text(u" slot"), .few = n + text(u" slots"), .other = n + text(u" slots")});
}
// The percent sign is part of the text, so the argument must come without one: 40 gives "Progreso:
// 40%".
QString m16(const MessageArgs& a) { return text(u"Progreso: ") + arg(a, 0) + text(u"%"); }
// The line break puts the greeting and the question on separate lines.
QString m17(const MessageArgs& a) { return text(u"¡Hola, ") + arg(a, 0) + text(u"!\n¿Cuál es tu apellido?"); }
QString m18(const MessageArgs& a) { return arg(a, 0) + text(u"% de la semana"); }
// No unit follows the argument, only a full stop, so a unit has to come inside the argument. The
// same holds for m21.
QString m19(const MessageArgs& a) {
  return text(u"Tu valor de iAPF es actualmente más alto de lo habitual en ") + arg(a, 0) +
         text(u". No es malo, pero es inusual. Vale la pena prestarle atención.");
}
// Argument 0 is the iAF and argument 1 the iAPF; the order matters, as both are plain values that
// nothing here tells apart.
QString m20(const MessageArgs& a) {
  return text(u"iAF (frecuencia alfa individual) ahora es ") + arg(a, 0) + text(u", iAPF (frecuencia alfa máxima individual) ahora es ") + arg(a, 1);
}
QString m21(const MessageArgs& a) {
  return text(u"Tu valor de iAPF es más bajo de lo habitual en ") + arg(a, 0) +
         text(u". Esto es inusual. Vale la pena prestarle atención. Considera descansar o evitar tareas que requieran alta concentración.");
}
// The direction lies in the words, so the argument is the bare size of the difference: 5 gives "un
// 5% menos", while -5 would read "un -5% menos". m23 is the counterpart for more.
QString m22(const MessageArgs& a) { return text(u"Esto es un ") + arg(a, 0) + text(u"% menos que otros usuarios."); }
QString m23(const MessageArgs& a) { return text(u"Un ") + arg(a, 0) + text(u"% más que otros usuarios."); }
// Same wording as m25, each under its own message name; edit both to keep them alike.
QString m24(const MessageArgs& a) { return text(u"El Cansancio crece ") + arg(a, 0) + text(u", tómate un descanso"); }
QString m25(const MessageArgs& a) { return text(u"El Cansancio crece ") + arg(a, 0) + text(u", tómate un descanso"); }
QString m26(const MessageArgs& a) { return arg(a, 0) + text(u" min"); }
// Argument 1 is the waiting time and must carry its unit, because only a full stop is added: "2 h"
// ends the text with "disponible en 2 h." m29 takes the same two arguments in the same order.
QString m27(const MessageArgs& a) {
  return text(u"Obtuviste un buen resultado. Has estado en reposo más del ") + arg(a, 0) +
         text(u"% del tiempo. El próximo entrenamiento estará disponible en ") + arg(a, 1) + text(u".");
}
QString m28(const MessageArgs& a) { return text(u"Límite: ") + arg(a, 0); }
QString m29(const MessageArgs& a) {
  return text(u"Tus resultados son excelentes. Has pasado más del ") + arg(a, 0) +
         text(u"% del tiempo en reposo. La próxima lección estará disponible en ") + arg(a, 1) + text(u".");
}
QString m30(const MessageArgs& a) {
  return text(u"No lograste relajarte lo suficiente para realizar el ejercicio. Estuviste ") + arg(a, 0) +
         text(u"% del tiempo en reposo. Tómate un respiro y vuelve a intentarlo.");
}
// The space between the arguments is added here, so neither should bring its own.
QString m31(const MessageArgs& a) {
  return text(u"No has entrenado durante ") + arg(a, 0) + text(u" ") + arg(a, 1) +
         text(u", por lo que tu progreso ha sido reiniciado.");
}
// clang-format on

}  // namespace
}  // namespace messages_es

namespace {

using namespace messages_es;

#define P LUMARO_TABLE_PLAIN
#define F LUMARO_TABLE_FUNCTION
// The last figure of a row is one above the highest index its function reads: m5 reads 0 to 2 and
// has 3. m7 has 1 although its text ignores the argument. Rows carry no commas, so the macro must
// supply the separator.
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

const MessageLookup& messagesEs() {
  // Built on the first call and only once, even when several threads arrive together. The entries
  // have static storage, so they exist before the table is built.
  static const MessageLookup kTable(QStringLiteral("es"), kEntries);
  return kTable;
}

}  // namespace intl
