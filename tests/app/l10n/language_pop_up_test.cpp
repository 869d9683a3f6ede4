/*
 * Drives the language selection sheet with mouse clicks inside the router fixture's window, with
 * Russian as the active language. Showing the sheet needs settle() before its widgets can be
 * found. A click on a row only selects it, and the callback gets the option once the footer button
 * confirms it.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "app/component_library/bci_button.h"
#include "app/component_library/bci_dropdown.h"
#include "app/component_library/bci_footer_button.h"
#include "app/generated/intl.h"
#include "app/gui/bci_intl.h"
#include "app/support/router_fixture.h"
#include "app/support/scoped_language.h"

namespace lumaro::test {
namespace {

class LanguagePopUpTest : public RouterFixture {
 protected:
  // Russian makes the translated title differ from the English one, while the option labels must
  // read the same in any language.
  ScopedLanguage language{QStringLiteral("ru")};

  // Needs an open sheet, since the search result is dereferenced directly. Labels without text are
  // left out.
  std::vector<QString> shownTexts() const {
    std::vector<QString> out;
    for (auto* label : window.findChild<BciDropdown*>()->findChildren<QLabel*>())
      if (!label->text().isEmpty()) out.push_back(label->text());
    return out;
  }
};

TEST_F(LanguagePopUpTest, LabelsStayUntranslatedAndTheConfirmedOptionIsHandedOver) {
  std::optional<BciDropdownOption> chosen;
  BciIntl().showLanguageSelectionPopUp([&](const BciDropdownOption& o) { chosen = o; }, std::nullopt);
  settle();
  auto* sheet = window.findChild<BciDropdown*>();
  ASSERT_NE(sheet, nullptr);
  const auto texts = shownTexts();
  for (const char* label : {"English", "Español", "Русский"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), QString::fromUtf8(label)), texts.end()) << label;
  EXPECT_NE(std::find(texts.begin(), texts.end(), S::current().language_selection_title()), texts.end());
  EXPECT_NE(S::current().language_selection_title(), QStringLiteral("Language"));
  // Nothing was preselected, so the confirm button has no action until a row is chosen.
  EXPECT_FALSE(sheet->footer()->primary()->hasAction());
  for (auto* row : sheet->rows()) EXPECT_FALSE(row->property("marked").toBool());

  // Row 1 is the Spanish option. The click goes to the parent widget of the row.
  QTest::mouseClick(sheet->rows()[1]->parentWidget(), Qt::LeftButton, {}, QPoint(10, 10));
  QTest::mouseClick(sheet->footer()->primary(), Qt::LeftButton, {}, QPoint(10, 10));
  settle();
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, (BciDropdownOption{"es", QString::fromUtf8("Español")}));
}

TEST_F(LanguagePopUpTest, ClosingWithoutConfirmingLoadsNothing) {
  int calls = 0;
  BciIntl().showLanguageSelectionPopUp([&](const BciDropdownOption&) { ++calls; },
                                       BciDropdownOption{"ru", QString::fromUtf8("Русский")});
  settle();
  auto* sheet = window.findChild<BciDropdown*>();
  ASSERT_NE(sheet, nullptr);
  // Selects another language than the preselected Russian and then leaves by going back, so a
  // callback fired on selection alone would show up in calls.
  QTest::mouseClick(sheet->rows()[0]->parentWidget(), Qt::LeftButton, {}, QPoint(10, 10));
  appRouter.goBack();
  settle();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(intl::currentLocaleName(), QStringLiteral("ru"));
}

}  // namespace
}  // namespace lumaro::test
