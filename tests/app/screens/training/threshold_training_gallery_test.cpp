// Renders the threshold trainings' controls, the threshold slider and the results chart
// in their main states as users see them into screenshots/trainings/ in the build folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>

#include <QVBoxLayout>
#include <cmath>

#include "app/component_library/bci_arrow_button.h"
#include "app/screens/training/widgets/bci_trainings_slider.h"
#include "app/screens/training/widgets/chart_training_results.h"
#include "app/screens/training/widgets/threshold_controls.h"
#include "app/support/gallery.h"
#include "app/support/kit_fixture.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;

class ThresholdTrainingGallery : public KitFixture {
 protected:
  GalleryTheme theme;

  // A black 390 x 766 page; `fill` puts the content in, from the top down; `check` (when
  // given) looks at the page and its picture.
  void savePage(const QString& name, const std::function<void(QWidget& page, QVBoxLayout& column)>& fill,
                const std::function<void(QWidget& page, const QImage& shot)>& check = {}) {
    QWidget page;
    page.setFixedSize(390, 766);
    QPalette palette = page.palette();
    palette.setColor(QPalette::Window, Qt::black);
    page.setPalette(palette);
    page.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(0, 24, 0, 8);
    column->setSpacing(16);
    fill(page, *column);
    column->addStretch(1);
    page.show();
    const QImage shot = captureGalleryPage(QStringLiteral("trainings"), name, page, &scheduler, 300ms);
    if (check) check(page, shot);
  }

  static ChartTrainingResultsData results(const std::vector<std::size_t>& marks, app::Duration time) {
    ChartTrainingResultsData data{.recommendedThreshold = 2.4, .maxFeedback = 0, .executionTime = time};
    for (int i = 0; i < 40; ++i) {
      const double feedback = 2.2 + 1.1 * std::sin(i * 0.35) + 0.3 * std::cos(i * 1.3);
      const bool marked = std::find(marks.begin(), marks.end(), static_cast<std::size_t>(i)) != marks.end();
      data.feedback.push_back({.value = feedback, .isMarked = marked});
      data.threshold.push_back({.value = i < 20 ? 2.0 : 2.6});
      data.maxFeedback = std::max(data.maxFeedback, feedback);
    }
    return data;
  }
};

TEST_F(ThresholdTrainingGallery, Controls) {
  savePage("threshold_controls", [](QWidget& page, QVBoxLayout& column) {
    column.addWidget(new ButtonAddChartMark(
                         QStringLiteral("ADD A MARK"), [] {}, true, &page),
                     0, Qt::AlignHCenter);
    column.addWidget(new ButtonAddChartMark(
                         QStringLiteral("00:42"), [] {}, false, &page),
                     0, Qt::AlignHCenter);
    auto* row = new QHBoxLayout;
    const std::tuple<std::chrono::milliseconds, std::chrono::milliseconds, bool> thumbs[] = {
        {0ms, 0ms, true}, {0ms, 1200ms, true}, {0ms, 2500ms, true}, {60s, 0ms, false}, {100s, 0ms, false}};
    for (const auto& [lock, change, unlocked] : thumbs) {
      auto* thumb = new SliderThumb(&page);
      thumb->setState(lock, change, unlocked);
      row->addWidget(thumb);
    }
    row->addWidget(new SliderThresholdIndicator(0.8, &page));
    row->addWidget(new SliderThresholdIndicator(2, &page));
    row->addWidget(new RecommendedThresholdIndicator(&page));
    column.addLayout(row);
  });
}

TEST_F(ThresholdTrainingGallery, Sliders) {
  savePage("threshold_sliders", [](QWidget& page, QVBoxLayout& column) {
    const BciTrainingsSliderInputs sliders[] = {{.feedback = 4.2,
                                                 .threshold = 3,
                                                 .recommendedThreshold = 5,
                                                 .maximum = 10,
                                                 .trainingType = QuickTrainingType::customRelaxTraining},
                                                {.feedback = 8,
                                                 .threshold = 6.5,
                                                 .recommendedThreshold = 5,
                                                 .maximum = 12.3,
                                                 .changeElapsed = 1200ms,
                                                 .trainingType = QuickTrainingType::skillTraining},
                                                {.feedback = -1,
                                                 .threshold = 2,
                                                 .recommendedThreshold = 15,
                                                 .maximum = 10,
                                                 .enabled = false,
                                                 .lockElapsed = 60s,
                                                 .trainingType = QuickTrainingType::customRelaxTraining},
                                                {.feedback = 40,
                                                 .threshold = 9,
                                                 .recommendedThreshold = 3,
                                                 .maximum = 10,
                                                 .trainingType = QuickTrainingType::guidedMeditation}};
    for (const auto& inputs : sliders) column.addWidget(new BciTrainingsSlider(inputs, {}, &page));
  });
}

TEST_F(ThresholdTrainingGallery, ResultsCharts) {
  savePage("results_chart_no_mark", [](QWidget& page, QVBoxLayout& column) {
    column.addWidget(new ChartTrainingResults(results({}, 10min), {}, &page));
  });
}

// The picture shows each arrow button of the two results charts where the widget tree
// places it: its circle and arrow in its box, and nothing of it anywhere else.
void expectArrowsInPlace(QWidget& page, const QImage& shot) {
  ASSERT_EQ(shot.size(), kGallerySize * kGalleryPixelRatio);
  const auto buttons = page.findChildren<BciArrowButton*>();
  ASSERT_EQ(buttons.size(), 4);
  const auto near = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 4 && std::abs(a.green() - b.green()) <= 4 &&
           std::abs(a.blue() - b.blue()) <= 4;
  };
  // `top` drawn over `below`.
  const auto over = [](QColor top, QColor below) {
    const auto mix = [&](double t, double b) { return t * top.alphaF() + b * (1 - top.alphaF()); };
    return QColor::fromRgbF(mix(top.redF(), below.redF()), mix(top.greenF(), below.greenF()),
                            mix(top.blueF(), below.blueF()));
  };
  for (BciArrowButton* button : buttons) {
    const QRect box(button->mapTo(&page, QPoint(0, 0)), button->size());
    SCOPED_TRACE(QStringLiteral("arrow at %1,%2").arg(box.x()).arg(box.y()).toStdString());
    ASSERT_TRUE(page.rect().contains(box));
    // The circle's body between its edge and the arrow.
    const QPoint inBody(box.x() + box.width() / 8, box.center().y());
    const QColor bodySeen = shot.pixelColor(inBody * kGalleryPixelRatio);
    const QColor body = over(button->fillColor(), Qt::black);
    EXPECT_TRUE(near(bodySeen, body)) << bodySeen.name().toStdString();
    // The brightest pixel of the arrow's square reaches the arrow's colour.
    const int side = box.width() * 24 / 52;
    const QRect arrow(QRect(0, 0, side, side).translated(box.center() - QPoint(side / 2, side / 2)));
    QColor arrowSeen = Qt::black;
    for (int y = arrow.top() * 2; y <= arrow.bottom() * 2; ++y)
      for (int x = arrow.left() * 2; x <= arrow.right() * 2; ++x)
        if (qGray(shot.pixel(x, y)) > qGray(arrowSeen.rgb())) arrowSeen = shot.pixelColor(x, y);
    EXPECT_TRUE(near(arrowSeen, over(button->arrowColor(), body))) << arrowSeen.name().toStdString();
  }
  // And each changes the picture in its own box alone.
  EXPECT_EQ(expectDrawnWhereTheyStand(page, "BciArrowButton"), 4);
}

// The arrow buttons fade through a graphics effect when pressed: the page's picture must
// show each one where the widget tree places it (a capture painted from a window at ratio
// 1 into a ratio-2 picture left them off their places and drew one over the second
// chart's axis).
TEST_F(ThresholdTrainingGallery, TheResultsArrowsAreDrawnWhereTheirButtonsStand) {
  const auto fill = [](QWidget& page, QVBoxLayout& column) {
    column.addWidget(new ChartTrainingResults(results({6, 17, 30}, 16min), {}, &page));
    column.addWidget(new ChartTrainingResults(results({25}, 15min), {}, &page));
  };
  savePage("results_chart_marks", fill, [](QWidget& page, const QImage& shot) { expectArrowsInPlace(page, shot); });
}

}  // namespace
}  // namespace lumaro::test
