/*
 * Produces the export's text and puts it on disk. Numbers become texts in fixedText(); csvText()
 * then guards each data cell against being run as a formula, quotes it where needed and joins the
 * rows; writeTextReplacing() stores the result through a temporary file and a rename. The
 * functions share no state, and failures come back as text in the std::expected.
 */
#include "app/screens/timeline/timeline_csv.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace timeline {

// The order here is a contract with the code that fills the rows: cells are matched to these
// titles by position alone.
QStringList csvHeader() {
  return {QStringLiteral("time"),          QStringLiteral("cognitive score"),  QStringLiteral("focus"),
          QStringLiteral("chill"),         QStringLiteral("stress"),           QStringLiteral("self-control"),
          QStringLiteral("anger"),         QStringLiteral("relaxation index"), QStringLiteral("concentration index"),
          QStringLiteral("fatique score"), QStringLiteral("reverse fatique"),  QStringLiteral("alpha gravity"),
          QStringLiteral("heart rate")};
}

QString fixedText(double value, int decimals) {
  if (std::isnan(value)) return QStringLiteral("NaN");
  if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  if (std::fabs(value) >= 1e21) {
    // The shortest exponent form: "1e+21", "-2.5e+22".
    QString text;
    // Tries more digits until the text reads back as the same double; 17 are enough for any
    // double. For 2.5e22 one digit does not read back, two give "2.5e+22".
    for (int precision = 1; precision <= 17; ++precision) {
      text = QString::number(value, 'g', precision);
      if (text.toDouble() == value) break;
    }
    return text;
  }
  return QString::number(value, 'f', decimals);
}

QString spreadsheetSafeCell(const QString& cell) {
  if (cell.isEmpty()) return cell;
  const QChar first = cell.front();
  const bool risky = first == QLatin1Char('=') || first == QLatin1Char('+') || first == QLatin1Char('-') ||
                     first == QLatin1Char('@') || first == QLatin1Char('\t') || first == QLatin1Char('\r');
  if (!risky) return cell;
  bool number = false;
  const double value = cell.toDouble(&number);
  // Keeps "-0.50" a number in the spreadsheet. "-Infinity" is not finite, so it gets the
  // apostrophe, as "-abc" does.
  if (number && std::isfinite(value)) return cell;
  return QLatin1Char('\'') + cell;
}

namespace {

QString field(const QString& value) {
  if (!value.contains(QLatin1Char(',')) && !value.contains(QLatin1Char('"')) && !value.contains(QLatin1Char('\r')) &&
      !value.contains(QLatin1Char('\n')))
    return value;
  QString quoted = value;
  quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

QString csvText(const std::vector<QStringList>& rows) {
  QStringList lines;
  lines.reserve(static_cast<qsizetype>(rows.size()));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    QStringList fields;
    // The apostrophe goes in before the quoting, so it ends up inside the quotes: =A1,B1 becomes
    // "'=A1,B1".
    for (const QString& cell : rows[r]) fields << field(r == 0 ? cell : spreadsheetSafeCell(cell));
    lines << fields.join(QLatin1Char(','));
  }
  return lines.join(QStringLiteral("\r\n"));
}

std::expected<void, QString> writeTextReplacing(const QString& path, const QString& text) {
  const QFileInfo target(path);
  if (target.fileName().isEmpty()) return std::unexpected(QStringLiteral("No file name: %1").arg(path));
  const QByteArray bytes = text.toUtf8();
  QByteArray temporary;
  int fd = -1;
  // O_EXCL refuses a name that exists, so a clash draws another random name, up to 16 times. Other
  // errors end the attempt at once, as a new name would not help. The same folder keeps the later
  // rename within one file system.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = QFile::encodeName(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                                  QStringLiteral(".%1.tmp").arg(QRandomGenerator::system()->generate64(), 0, 16));
    fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) return std::unexpected(errnoText());
  }
  if (fd < 0) return std::unexpected(QStringLiteral("No temporary file beside %1").arg(path));
  qsizetype written = 0;
  // write() may take fewer bytes than asked, so the loop goes on from where it stopped; an
  // interrupted call is repeated.
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<std::size_t>(bytes.size() - written));
    if (n < 0) {
      if (errno == EINTR) continue;
      // The error text is taken before the clean-up calls, which may change errno.
      const QString error = errnoText();
      ::close(fd);
      ::unlink(temporary.constData());
      return std::unexpected(error);
    }
    written += n;
  }
  // Flushed before the rename, so that the final name does not come to stand for data that has not
  // reached the disk. close() runs whether or not the flush worked, and its own failure counts
  // too.
  const bool synced = ::fsync(fd) == 0;
  const QString syncError = synced ? QString() : errnoText();
  if (::close(fd) != 0 || !synced) {
    const QString error = synced ? errnoText() : syncError;
    ::unlink(temporary.constData());
    return std::unexpected(error);
  }
  if (::rename(temporary.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
    const QString error = errnoText();
    ::unlink(temporary.constData());
    return std::unexpected(error);
  }
  return {};
}

}  // namespace timeline
