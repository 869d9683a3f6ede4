#pragma once

// Texts that the backend sends in English, in the current language. Each compares the
// whole text, case-sensitively, with the backend's values; any other text comes back
// unchanged. `s` is the accessor the caller reaches through its widget.

#include <QString>

class S;

// "Incorrect password", "User not found".
QString translateLoginError(const S& s, const QString& text);
// "under 12", "above 50", "above 500".
QString translateAgeGroups(const S& s, const QString& text);
// "male", "female", "other".
QString translateGenders(const S& s, const QString& text);
