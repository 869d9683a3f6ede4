// The log export's save dialog speaks the language the user chose in the app, whatever the
// system's language.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>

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

}  // namespace
}  // namespace lumaro::test
