// The log export's save dialog speaks the language the user chose in the app, whatever the
// system's language.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QStandardPaths>

#include "app/component_library/save_file_dialog.h"
#include "app/support/scoped_language.h"

namespace lumaro::test {
namespace {

QStringList buttonTexts(const QFileDialog& dialog) {
  QStringList texts;
  const auto* box = dialog.findChild<QDialogButtonBox*>();
  if (!box) return texts;
  for (const QAbstractButton* button : box->buttons()) texts.push_back(button->text());
  texts.sort();
  return texts;
}

TEST(SaveFileDialogTest, QtsOwnTextsFollowTheChosenLanguage) {
  struct Case {
    const char* language;
    QStringList buttons;
  } cases[] = {
      {"ru", {QStringLiteral("&Сохранить"), QStringLiteral("Отмена")}},
      {"es", {QStringLiteral("&Guardar"), QStringLiteral("Cancelar")}},
      {"en", {QStringLiteral("&Save"), QStringLiteral("Cancel")}},
      // A profile language the app has no texts for: English, as the app's own texts.
      {"de", {QStringLiteral("&Save"), QStringLiteral("Cancel")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    ScopedLanguage language(QString::fromLatin1(c.language));
    const auto dialog =
        SaveFileDialog::makeDialog(nullptr, QStringLiteral("Logs"), QStringLiteral("logs.txt"), QStringLiteral("txt"));
    // Qt's own dialog: a desktop's native one would speak the system's language.
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Logs"));
    EXPECT_EQ(buttonTexts(*dialog), c.buttons);
  }
}

// The log's file "network_logs.log" asked for with the extension "txt": the dialog opens in
// the documents folder (not the process's current folder) on that name, and its filter
// shows the .log files as well as the .txt ones.
TEST(SaveFileDialogTest, OpensInTheDocumentsOnTheSuggestedNameAndShowsItsKind) {
  ScopedLanguage language(QStringLiteral("en"));
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  const QString expected = QFileInfo(documents).isDir() ? documents : QDir::homePath();
  ASSERT_NE(QDir(expected).canonicalPath(), QDir::current().canonicalPath()) << "the test runs elsewhere";
  const auto dialog = SaveFileDialog::makeDialog(nullptr, QStringLiteral("Save your file"),
                                                 QStringLiteral("network_logs.log"), QStringLiteral("txt"));
  EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(expected).canonicalPath());
  EXPECT_EQ(dialog->nameFilters(), QStringList({QStringLiteral("*.log *.txt")}));
  const auto same = SaveFileDialog::makeDialog(nullptr, QStringLiteral("Save your file"),
                                               QStringLiteral("timeline.csv"), QStringLiteral("csv"));
  EXPECT_EQ(same->nameFilters(), QStringList({QStringLiteral("*.csv")}));
}

}  // namespace
}  // namespace lumaro::test
