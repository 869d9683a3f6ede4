// The timeline's CSV: number texts, the guard against cells that spreadsheets run, the
// quoting, and the write that replaces the chosen file without following a link there.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

#include "app/screens/timeline/timeline_csv.h"

namespace {

using timeline::csvText;
using timeline::fixedText;
using timeline::spreadsheetSafeCell;

// Checks the path of a timeline export from number to file. Values become text in fixedText, cells
// pass the spreadsheet guard, csvText joins and quotes the rows, and writeTextReplacing puts the
// result on disk. The first three are compared as plain strings, while the write runs in a
// temporary folder with a real link.
TEST(TimelineCsv, NumbersAreFixedPointWithTheirSpecialForms) {
  // The double nearest to 1.005 lies slightly below it, so two decimals give 1.00 and not 1.01.
  EXPECT_EQ(fixedText(1.005, 2), "1.00");
  EXPECT_EQ(fixedText(72.6, 0), "73");
  EXPECT_EQ(fixedText(std::nan(""), 2), "NaN");
  EXPECT_EQ(fixedText(std::numeric_limits<double>::infinity(), 2), "Infinity");
  EXPECT_EQ(fixedText(-std::numeric_limits<double>::infinity(), 2), "-Infinity");
  EXPECT_EQ(fixedText(1e21, 2), "1e+21");
  EXPECT_EQ(fixedText(-0.5, 2), "-0.50");
}

TEST(TimelineCsv, CellsThatSpreadsheetsRunGetAnApostrophe) {
  // A leading sign alone does not decide: "-0.50" and "+3" are plain numbers and stay as they are,
  // while "+1+2" and "-Infinity" get the apostrophe.
  const std::vector<std::pair<QString, QString>> cases = {
      {"=SUM(A1)", "'=SUM(A1)"},
      {"+1+2", "'+1+2"},
      {"@cmd", "'@cmd"},
      {"\tx", "'\tx"},
      {"\rx", "'\rx"},
      {"-Infinity", "'-Infinity"},
      {"-0.50", "-0.50"},
      {"+3", "+3"},
      {"NaN", "NaN"},
      {"", ""},
      {"2026-03-10 10:00", "2026-03-10 10:00"},
  };
  for (const auto& [cell, expected] : cases) EXPECT_EQ(spreadsheetSafeCell(cell), expected) << cell.toStdString();
}

TEST(TimelineCsv, RowsAreJoinedWithCrLfAndQuotedOnlyWhenNeeded) {
  EXPECT_EQ(csvText({timeline::csvHeader()}),
            "time,cognitive score,focus,chill,stress,self-control,anger,relaxation index,concentration index,"
            "fatique score,reverse fatique,alpha gravity,heart rate");
  // The guard runs inside csvText too, so -Infinity gains its apostrophe here. An empty cell stays
  // unquoted, and no line break follows the last row.
  EXPECT_EQ(csvText({{"a", "b"}, {"1,5", "say \"hi\""}, {"", "-Infinity"}}),
            "a,b\r\n\"1,5\",\"say \"\"hi\"\"\"\r\n,'-Infinity");
}

TEST(TimelineCsv, TheWriteReplacesALinkAndKeepsTheOldFileOnFailure) {
  QTemporaryDir dir;
  const QString elsewhere = dir.filePath("elsewhere.txt");
  {
    // The inner scope closes the file, so its text is on disk before the link is written over.
    QFile file(elsewhere);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
  }
  const QString chosen = dir.filePath("2026-03-10 10-00.csv");
  ASSERT_TRUE(QFile::link(elsewhere, chosen));
  ASSERT_TRUE(timeline::writeTextReplacing(chosen, "a,b\r\n1,2").has_value());
  EXPECT_FALSE(QFileInfo(chosen).isSymLink());
  QFile written(chosen);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), "a,b\r\n1,2");
  QFile untouched(elsewhere);
  ASSERT_TRUE(untouched.open(QIODevice::ReadOnly));
  EXPECT_EQ(untouched.readAll(), "keep me");
  EXPECT_EQ(QFileInfo(chosen).permissions() & (QFile::ReadOther | QFile::WriteOther), 0);

  // A folder that does not exist: a failure, and nothing is left behind.
  EXPECT_FALSE(timeline::writeTextReplacing(dir.filePath("missing/x.csv"), "x").has_value());
  // The two entries are elsewhere.txt and the chosen CSV. Hidden files are listed as well, so a
  // leftover temporary file in this folder would raise the count.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

}  // namespace
