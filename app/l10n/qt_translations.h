#pragma once

// Qt's own texts (the file dialog, standard buttons, context menus of text fields) in the
// language the app loaded, from the translations installed with Qt ("qtbase_<language>.qm"
// in Qt's translations folder). UI thread only.

#include <QString>

// Replaces the Qt translation installed before by the one of `localeName`'s language
// (trying the whole name first, as "pt_BR", then its language). A language Qt has no
// file for, and a process without an application object, keep Qt's English texts; a
// missing file is logged once per language. Open widgets change their texts at once.
void installQtTranslations(const QString& localeName);

// Removes the installed Qt translation: Qt's English texts again.
void removeQtTranslations();
