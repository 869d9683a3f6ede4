/*
 * Covers the dropdown from its data to its sheet, and the blur used for frosted backdrops. The
 * model is tested without widgets: filtering narrows what is listed, while the selection is kept
 * apart from it. The sheet tests open a real sheet through the router, tap rows, type into the
 * search field and close it by the confirm button or by going back. A row tap changes the model
 * alone, and the callback hears of the choice on confirming. The layout tests measure how much of
 * each row is visible.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/component_library/bci_button.h"
#include "app/component_library/bci_dropdown.h"
#include "app/component_library/bci_footer_button.h"
#include "app/component_library/dropdown_model.h"
#include "app/component_library/frosted_backdrop.h"
#include "app/support/gallery.h"
#include "app/support/router_fixture.h"
#include "app/support/scoped_language.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;

// The order matters, because the tests pick options by index: 0 is English, 1 Spanish and 2
// Russian.
const std::vector<BciDropdownOption> kLanguages = {{"en", "English"}, {"es", "Español"}, {"ru", "Русский"}};

// One model goes through all the cases in turn, so each filter has to start from the full list and
// not from the last result. After a filter that leaves only Spanish, the next must still find
// Russian. The Cyrillic case shows that ignoring case must reach beyond ASCII letters.
TEST(DropdownModelTest, FilterIgnoresCaseAndKeepsTheSelection) {
  DropdownModel model(kLanguages, BciDropdownOption{"ru", "Русский"});
  const std::pair<const char*, std::vector<QString>> cases[] = {
      {"", {"en", "es", "ru"}}, {"ESP", {"es"}}, {"esp", {"es"}}, {"ру", {"ru"}}, {"sh", {"en"}}, {"zzz", {}},
  };
  for (const auto& [text, uuids] : cases) {
    model.filter(QString::fromUtf8(text));
    std::vector<QString> listed;
    for (const auto& option : model.filteredOptions()) listed.push_back(option.uuid);
    EXPECT_EQ(listed, uuids) << text;
    // The selected option is filtered out in several cases, yet it stays selected and can be
    // confirmed.
    EXPECT_TRUE(model.canConfirm());
    EXPECT_EQ(model.selectedOption()->uuid, QStringLiteral("ru"));
  }
}

TEST(DropdownModelTest, SelectionMarksByUuidAndRowCornersFollowThePlace) {
  DropdownModel none(kLanguages, std::nullopt);
  EXPECT_FALSE(none.canConfirm());
  for (const auto& option : kLanguages) EXPECT_FALSE(none.isMarked(option));
  // A selection that is not among the options is accepted: it can be confirmed though no row is
  // marked.
  DropdownModel foreign(kLanguages, BciDropdownOption{"de", "Deutsch"});
  EXPECT_TRUE(foreign.canConfirm());
  for (const auto& option : kLanguages) EXPECT_FALSE(foreign.isMarked(option));
  foreign.select(kLanguages[1]);
  // Only the uuid is compared, so an option with another title still counts as the selected one.
  EXPECT_TRUE(foreign.isMarked(BciDropdownOption{"es", "other title"}));

  // The arguments are the row's index and the row count, the results the rounding at the top and
  // at the bottom. The first row rounds its top and the last its bottom, so a single row rounds
  // both.
  EXPECT_EQ(dropdownRowCorners(0, 1), (RowCorners{true, true}));
  EXPECT_EQ(dropdownRowCorners(0, 3), (RowCorners{true, false}));
  EXPECT_EQ(dropdownRowCorners(1, 3), (RowCorners{false, false}));
  EXPECT_EQ(dropdownRowCorners(2, 3), (RowCorners{false, true}));
  EXPECT_EQ(kLanguages[0].toString(), QStringLiteral("BciDropdownOption(uuid: en, title: English)"));
  EXPECT_EQ(kLanguages[0].toJson().value("title").toString(), QStringLiteral("English"));
}

class DropdownSheetTest : public RouterFixture {
 protected:
  ScopedLanguage language{QStringLiteral("en")};

  // Opens a sheet, lets the window settle and then looks the sheet up in it. The result is null if
  // none is there, so callers assert it first. The pointer is borrowed and must not be used after
  // the sheet has closed.
  BciDropdown* openSheet(BciDropdownArgs args) {
    showBciDropdown(std::move(args));
    settle();
    return window.findChild<BciDropdown*>();
  }
  // The click goes to the widget's parent, at a point in the parent's coordinates, so the widget
  // must have a parent that takes the press.
  static void tap(QWidget* widget) { QTest::mouseClick(widget->parentWidget(), Qt::LeftButton, {}, QPoint(10, 10)); }
};

TEST_F(DropdownSheetTest, RowSelectsConfirmHandsOverAndCloses) {
  std::optional<BciDropdownOption> chosen;
  auto* sheet = openSheet({.title = "Language",
                           .message = "Choose",
                           .options = kLanguages,
                           .onSelected = [&](const BciDropdownOption& o) { chosen = o; },
                           .searchBar = true});
  ASSERT_NE(sheet, nullptr);
  // Without a selection the confirm button has no action, so an empty choice cannot be handed
  // over.
  EXPECT_FALSE(sheet->footer()->primary()->hasAction());
  ASSERT_EQ(sheet->rows().size(), 3u);
  tap(sheet->rows()[1]);
  QApplication::processEvents();
  EXPECT_EQ(sheet->model().selectedOption()->uuid, QStringLiteral("es"));
  EXPECT_TRUE(sheet->rows()[1]->property("marked").toBool());
  // The tap has marked the row, but nothing is reported before the confirm button is pressed.
  EXPECT_FALSE(chosen.has_value());

  // The search now hides the selected Spanish row. The one row left is both first and last, and
  // confirming below must still hand over the hidden choice.
  sheet->searchField()->setText(QString::fromUtf8("РУС"));
  ASSERT_EQ(sheet->rows().size(), 1u);
  EXPECT_TRUE(sheet->rows()[0]->property("roundedTop").toBool());
  EXPECT_TRUE(sheet->rows()[0]->property("roundedBottom").toBool());
  EXPECT_TRUE(sheet->footer()->primary()->hasAction());

  QTest::mouseClick(sheet->footer()->primary(), Qt::LeftButton, {}, QPoint(10, 10));
  settle();
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->uuid, QStringLiteral("es"));
  EXPECT_EQ(window.findChild<BciDropdown*>(), nullptr);
}

// The sheet takes its design height whatever its texts wrap to, and every row of a short
// list shows whole.
TEST_F(DropdownSheetTest, SheetKeepsItsDesignHeightAndShowsWholeRows) {
  for (const bool searchBar : {true, false}) {
    auto* sheet = openSheet({.title = "Language",
                             .message = "A message long enough to wrap over two lines of the sheet",
                             .options = kLanguages,
                             .searchBar = searchBar});
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->height(), sheet->sizeHint().height()) << searchBar;
    ASSERT_EQ(sheet->rows().size(), 3u);
    // The visible region leaves out what the parents clip, so a height of 48 means that the scroll
    // area does not cut the row.
    for (QWidget* row : sheet->rows()) EXPECT_EQ(row->visibleRegion().boundingRect().height(), 48) << searchBar;
    // The sheet has to be gone before the next pass, or the lookup in openSheet could find the old
    // one.
    appRouter.goBack();
    settle();
  }
}

// A short list, such as the registration's age groups, shows every row whole without a
// scroll bar, with the product's fonts; a long one scrolls inside a sheet that stays on
// the screen.
TEST_F(DropdownSheetTest, AShortListShowsEveryRowWholeAndALongOneScrolls) {
  GalleryTheme theme;
  const auto options = [](int count) {
    std::vector<BciDropdownOption> list;
    for (int i = 0; i < count; ++i) list.push_back({QString::number(i), QStringLiteral("Option %1").arg(i)});
    return list;
  };
  // Five rows without a search bar and six with one are the longest lists here that must fit;
  // thirty must scroll either way.
  struct Case {
    int rows;
    bool searchBar;
    bool scrolls;
  } cases[] = {{3, false, false}, {4, false, false}, {5, false, false}, {4, true, false},
               {6, true, false},  {30, false, true}, {30, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, search bar " << c.searchBar);
    auto* sheet = openSheet(
        {.title = "Age", .message = "Select and confirm", .options = options(c.rows), .searchBar = c.searchBar});
    ASSERT_NE(sheet, nullptr);
    auto* scroll = sheet->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), c.scrolls);
    EXPECT_LE(sheet->height(), window.height());
    // The height may fall one pixel short of the hint but no more, also for the long lists.
    EXPECT_GE(sheet->height(), sheet->sizeHint().height() - 1);
    // Rows of a scrolling list may be cut or out of view, so whole rows are asked for in the short
    // lists only.
    if (!c.scrolls) {
      ASSERT_EQ(sheet->rows().size(), static_cast<std::size_t>(c.rows));
      for (QWidget* row : sheet->rows()) EXPECT_EQ(row->visibleRegion().boundingRect().height(), 48);
    }
    appRouter.goBack();
    settle();
  }
}

TEST_F(DropdownSheetTest, SheetShowsADragHandleAboveItsCard) {
  auto* sheet = openSheet({.title = "Language", .message = "Choose", .options = kLanguages});
  ASSERT_NE(sheet, nullptr);
  QWidget* handle = sheet->findChild<QWidget*>(QStringLiteral("bottomSheetHandle"));
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(handle->isVisibleTo(sheet));
  EXPECT_EQ(handle->size(), QSize(40, 6));
  EXPECT_EQ(handle->geometry().center().x(), sheet->rect().center().x());
  // The row lies deeper in the widget tree than the sheet, so its top is mapped into the sheet's
  // coordinates before the two are compared.
  EXPECT_LT(handle->geometry().bottom(), sheet->rows().front()->mapTo(sheet, QPoint(0, 0)).y());
}

TEST_F(DropdownSheetTest, ClosingWithoutConfirmReportsNothing) {
  int reports = 0;
  // Starting with a selection gives the sheet something it could report, so a count of 0 shows
  // that going back does not confirm.
  openSheet({.options = kLanguages, .selectedOption = kLanguages[0], .onSelected = [&](const BciDropdownOption&) {
               ++reports;
             }});
  appRouter.goBack();
  settle();
  EXPECT_EQ(reports, 0);
  EXPECT_EQ(window.findChild<BciDropdown*>(), nullptr);
}

TEST(FrostedBackdropTest, BlurSpreadsLightAndKeepsFlatAreas) {
  QImage flat(120, 80, QImage::Format_ARGB32_Premultiplied);
  flat.fill(QColor(40, 80, 120));
  const QImage same = gaussianBlur(flat, 10);
  EXPECT_EQ(same.size(), flat.size());
  EXPECT_NEAR(qRed(same.pixel(60, 40)), 40, 1);
  // This pixel is closer to the border than the blur amount of 10. It must keep its colour, so the
  // blur may not mix in darkness from outside the image.
  EXPECT_NEAR(qBlue(same.pixel(5, 5)), 120, 1);

  QImage spot(120, 120, QImage::Format_ARGB32_Premultiplied);
  spot.fill(Qt::black);
  // A white square of 20 by 20 on black: its middle must lose some light, a pixel 5 to its left
  // must gain some, and the far corner must stay almost black.
  for (int y = 50; y < 70; ++y)
    for (int x = 50; x < 70; ++x) spot.setPixel(x, y, qRgb(255, 255, 255));
  const QImage blurred = gaussianBlur(spot, 8);
  EXPECT_LT(qRed(blurred.pixel(60, 60)), 255);
  EXPECT_GT(qRed(blurred.pixel(60, 60)), 100);
  EXPECT_GT(qRed(blurred.pixel(45, 60)), 10);
  EXPECT_LT(qRed(blurred.pixel(5, 5)), 3);
  // A blur of 0 hands back the same pixels.
  EXPECT_EQ(gaussianBlur(spot, 0), spot);
}

}  // namespace
}  // namespace lumaro::test
