// The start screen as users see it (screenshots/startup/): the picture with rounded
// corners and the ring while the stored login is checked, then the two buttons.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/component_library/bci_footer_button.h"
#include "app/generated/l10n.h"
#include "app/generated/localization_scope.h"
#include "app/gui/widget_scope.h"
#include "app/screens/start_screens/start_screen.h"
#include "app/support/fakes/fake_playlist_cubit.h"
#include "app/support/gallery.h"
#include "app/support/kit_fixture.h"

namespace lumaro::test {
namespace {

class StartScreenGallery : public KitFixture {
 protected:
  StartScreenGallery() {
    QPalette palette = page.palette();
    palette.setColor(QPalette::Window, Qt::black);
    page.setPalette(palette);
    page.setAutoFillBackground(true);
    page.setFixedSize(kGallerySize);
    new LocalizationScope(S::load(intl::Locale::fromTag(u"en")), &page);
    provide<AuthCubit>(&page, [a = auth] { return std::static_pointer_cast<AuthCubit>(a); });
  }

  GalleryTheme theme;
  std::shared_ptr<FakeAuthCubit> auth = std::make_shared<FakeAuthCubit>();
  QWidget page;
};

TEST_F(StartScreenGallery, TheRingWhileCheckingThenTheButtons) {
  auto* screen = new StartScreen(&page);
  screen->setGeometry(page.rect());
  page.show();
  QApplication::processEvents();  // the first frame: the check starts
  ASSERT_TRUE(screen->showsProgress());
  const QImage checking =
      captureGalleryPage(QStringLiteral("startup"), QStringLiteral("start_checking"), page, &scheduler);

  auth->report(AuthStatus::checkLoginStatusEmptyTokens);
  ASSERT_FALSE(screen->showsProgress());
  ASSERT_NE(screen->footer(), nullptr);
  const QImage buttons =
      captureGalleryPage(QStringLiteral("startup"), QStringLiteral("start_buttons"), page, &scheduler);
  EXPECT_GT(differingPixels(checking, buttons), 2000) << "the ring gives way to the buttons";

  // The picture fills the width with rounded corners over the black page; its glows fade
  // out inside it, so along its edges it is as dark as its ground.
  auto* picture = screen->findChild<QWidget*>(QStringLiteral("startPicture"));
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->width(), kGallerySize.width());
  EXPECT_GT(picture->height(), kGallerySize.height() / 2);
  const QRect box(picture->mapTo(&page, QPoint(0, 0)) * kGalleryPixelRatio, picture->size() * kGalleryPixelRatio);
  EXPECT_EQ(buttons.pixelColor(box.topLeft() + QPoint(2, 2)), QColor(Qt::black)) << "a rounded corner";
  EXPECT_EQ(buttons.pixelColor(box.bottomRight() - QPoint(2, 2)), QColor(Qt::black)) << "a rounded corner";
  EXPECT_NE(buttons.pixelColor(box.center().x(), box.top() + 2), QColor(Qt::black)) << "a ground of its own";
  int brightest = 0;
  for (double share = 0.2; share <= 0.8; share += 0.01) {
    const int x = box.left() + qRound(share * box.width());
    const int y = box.top() + qRound(share * box.height());
    for (const QPoint at :
         {QPoint(x, box.top() + 3), QPoint(x, box.bottom() - 3), QPoint(box.left() + 3, y), QPoint(box.right() - 3, y)})
      brightest = std::max(brightest, buttons.pixelColor(at).lightness());
  }
  EXPECT_LE(brightest, 32) << "a glow reaches the picture's edge";
}

}  // namespace
}  // namespace lumaro::test
