/*
 * Checks the catalogue of bundled pictures and sounds against the files on disk and against the
 * code that draws them. One test resolves each catalogue path to a file and opens it by its kind.
 * The others pin a few spellings, the tint of an SVG, the fitting arithmetic and the size of a
 * raster view. The tint test reads single pixels of what the local paint helper draws.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include "app/constants/asset_bundle.h"
#include "app/constants/sounds.h"
#include "app/gui/images.h"

namespace {

TEST(Images, EveryCataloguePathIsAFileThatOpens) {
  const QStringList paths = Assets::catalogPaths();
  // The sum is 144, so a path added to or dropped from the catalogue fails here until the matching
  // term is changed.
  EXPECT_EQ(paths.size(), 62 + 61 + 1 + 20);
  for (const QString& path : paths) {
    SCOPED_TRACE(path.toStdString());
    const QString file = AssetBundle::resolve(path);
    ASSERT_TRUE(QFileInfo(file).isFile());
    if (path.endsWith(".png") || path.endsWith(".ico")) {
      EXPECT_FALSE(QImage(file).isNull());
    } else if (path.endsWith(".svg")) {
      EXPECT_TRUE(QSvgRenderer(file).isValid());
    } else {
      QFile audio(file);
      ASSERT_TRUE(audio.open(QIODevice::ReadOnly));
      const QByteArray head = audio.read(3);
      // An MP3 stream: a tag or a frame sync.
      EXPECT_TRUE(head == "ID3" || (static_cast<unsigned char>(head[0]) == 0xFF &&
                                    (static_cast<unsigned char>(head[1]) & 0xE0) == 0xE0));
    }
  }
}

TEST(Images, SpellingsAndSoundSourcesAreThoseOfTheCatalogue) {
  EXPECT_EQ(Assets::image::whiteCIrcle.path(), "assets/image/whiteCIrcle.png");
  EXPECT_EQ(Assets::image::soundSeeAndPort.path(), "assets/image/soundSeeAndPort.png");
  EXPECT_EQ(Assets::svg::head.path(), "assets/svg/Head.svg");
  EXPECT_EQ(Images::sourceBirdsPos.path, Images::pathBirdsPos);
  EXPECT_EQ(Images::audioClock3NoBeat.path, "audio/clock_music03_nobeat.mp3");
  EXPECT_TRUE(Images::audioSignal.filePath().endsWith("/assets/audio/signal.mp3"));
}

QImage paint(std::optional<QColor> color) {
  QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels; without this fill the alpha read at (1, 1) would mean
  // nothing.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  Assets::svg::greenPoint.paint(painter, QRectF(0, 0, 48, 48), color);
  return image;
}

TEST(Images, SvgKeepsItsColoursOrBecomesASilhouetteOfTheTint) {
  const QImage own = paint(std::nullopt);
  EXPECT_EQ(own.pixelColor(24, 24).rgba(), 0xFFAAFFABu);
  EXPECT_EQ(own.pixelColor(1, 1).alpha(), 0);

  const QImage white = paint(QColor(Qt::white));
  EXPECT_EQ(white.pixelColor(24, 24).rgba(), 0xFFFFFFFFu);
  EXPECT_EQ(white.pixelColor(1, 1).alpha(), 0);  // only where the drawing is opaque
}

TEST(Images, FittingKeepsTheAspectAndCentres) {
  const QRectF box(0, 0, 100, 50);
  // The scale is min(100/200, 50/200) = 0.25, so 50 x 50 with (100 - 50) / 2 = 25 on the left.
  // Cover takes the larger scale, 0.5, and overflows by 25 above and below.
  EXPECT_EQ(fittedRect({200, 200}, box, ImageFit::contain), QRectF(25, 0, 50, 50));
  EXPECT_EQ(fittedRect({200, 200}, box, ImageFit::cover), QRectF(0, -25, 100, 100));
  // Contain would enlarge this picture five times; scaleDown leaves it at 20 x 10 and only centres
  // it.
  EXPECT_EQ(fittedRect({20, 10}, box, ImageFit::scaleDown), QRectF(40, 20, 20, 10));
  EXPECT_EQ(fittedRect({20, 10}, box, ImageFit::fill), box);
}

TEST(Images, RasterViewTakesThePicturesSizeUnlessGiven) {
  std::unique_ptr<QWidget> natural(Assets::image::soundTick.image());
  EXPECT_EQ(natural->sizeHint(), QSize(200, 200));
  std::unique_ptr<QWidget> sized(Assets::image::soundTick.image(64.0, 32.0, ImageFit::cover));
  EXPECT_EQ(sized->minimumSize(), QSize(64, 32));
  EXPECT_FALSE(Assets::image::soundTick.provider().isNull());
}

}  // namespace
