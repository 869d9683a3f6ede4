#pragma once

// The CSV export of one timeline session: the number texts of its cells, the text of its
// rows and the write to the file the user chose.

#include <QString>
#include <QStringList>

#include <expected>
#include <vector>

namespace timeline {

// The header row, exactly as spreadsheets of earlier exports show it.
QStringList csvHeader();

// A fixed-point number text with `decimals` decimals: "NaN", "Infinity" or "-Infinity"
// for values that are not finite, and the exponent form from a magnitude of 1e21 on.
QString fixedText(double value, int decimals);

// A cell that a spreadsheet would run as a formula (first character "=", "+", "-", "@",
// tab or CR) and that is not a plain number gets a leading apostrophe; numbers, "NaN",
// empty cells and other texts stay as they are.
QString spreadsheetSafeCell(const QString& cell);

// The rows as CSV: "," between fields, CR LF between rows, none after the last. A field
// is quoted (inner quotes doubled) only when it holds a comma, a quote, CR or LF. The
// header row (the first) is written as it stands; every other cell passes
// spreadsheetSafeCell first.
QString csvText(const std::vector<QStringList>& rows);

// Writes `text` as UTF-8 to `path`, replacing what is there: the text goes to a new file
// in the same folder (created exclusively, readable by the user only) that is then
// renamed over `path`. A symbolic link at `path` is replaced, never followed, and a
// failed write leaves the old file as it was. Gives the failure's text.
std::expected<void, QString> writeTextReplacing(const QString& path, const QString& text);

}  // namespace timeline
