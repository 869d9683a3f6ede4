// Renders the quick trainings' cards, gauges and results at the 390 x 766 design size into
// screenshots/trainings/ in the build folder, for a person to look at.

#include <gtest/gtest.h>

#include <QVBoxLayout>

#include "app/gui/widget_scope.h"
#include "app/screens/training/gallery_page.h"
#include "app/screens/training/results/training_results_screens.h"
#include "app/screens/training/widgets/compared_column_chart.h"
#include "app/screens/training/widgets/fast_training_indicators.h"
#include "app/screens/training/widgets/quick_training_card.h"
#include "app/screens/training/widgets/quick_training_onboarding_buttons.h"
#include "app/screens/training/widgets/result_achieves.h"
#include "app/screens/training/widgets/training_results_parts.h"
#include "app/support/fakes/fake_audio_player.h"
#include "app/support/fakes/fake_holders.h"
#include "app/support/fakes/stated_quick_training_cubit.h"
#include "app/support/kit_fixture.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;

// Builds pages of training widgets around fake blocs and saves each page as a named picture; the
// tests state no expected look of their own. Each test hands `savePage` a fill that adds widgets
// to the page's column, while the fixture puts the same three providers on every page. The blocs
// belong to the fixture, so a test changes them to choose what the widgets show, and pages saved
// by one test share their state. Where the order of a change and a widget's creation matters, the
// fill makes the change between the widgets.
class TrainingsGallery : public KitFixture {
 protected:
  static QString folder() { return QStringLiteral("trainings"); }
  // Held as a member so that the theme is in force before a page is built and lasts until the
  // test's last page is saved.
  GalleryTheme theme;

  // A black 390 x 766 page; `fill` puts the content in.
  void savePage(const QString& name, const std::function<void(QWidget& page, QVBoxLayout& column)>& fill) {
    // The providers are kept apart from `fill`, so a fill only adds content and cannot forget a
    // bloc that its widgets look up from the page.
    saveGalleryPage(
        scheduler, folder(), name,
        [this](QWidget& page) {
          provide<DeviceScreenBloc>(&page, [this] { return device; });
          provide<CourseScreenBloc>(&page, [this] { return course; });
          // Converted by hand to the base type under which widgets look it up; the fixture keeps
          // the derived type because tests need `emitForTest`.
          provide<QuickTrainingCubit>(&page, [this] { return std::shared_ptr<QuickTrainingCubit>(quick); });
        },
        fill);
  }
  // Gives a maker, not a player: each results screen calls it for a fake of its own, so rendering
  // the pages makes no sound.
  static TrainingResultsFrame::PlayerMaker silent() {
    return [] { return std::make_unique<FakeAudioPlayer>(); };
  }

  std::shared_ptr<FakeDeviceScreenBloc> device = std::make_shared<FakeDeviceScreenBloc>();
  std::shared_ptr<CourseScreenBloc> course = quietCourseScreenBloc();
  std::shared_ptr<StatedQuickTrainingCubit> quick = std::make_shared<StatedQuickTrainingCubit>();
};

TEST_F(TrainingsGallery, CardsAndStateLines) {
  savePage("cards", [](QWidget& page, QVBoxLayout& column) {
    column.setContentsMargins(16, 24, 16, 8);
    column.addWidget(new QuickTrainingCard({.duration = 6, .type = QuickTrainingType::universal6mTraining}, {}, &page));
    column.addWidget(new QuickTrainingCard({.duration = 25, .type = QuickTrainingType::trainingForSleep}, {}, &page));
    column.addWidget(new QuickTrainingCard({.duration = 10, .type = QuickTrainingType::guidedMeditation}, {}, &page));
    // The one card marked as coming soon, placed under three available ones so that the two looks
    // can be compared.
    column.addWidget(new QuickTrainingCard(
        {.duration = 9, .isSoon = true, .type = QuickTrainingType::concentrationGame}, {}, &page));
    // With a stretch of 0 and a centred alignment the indicator keeps its own width; without the
    // alignment the column would widen it to the full page.
    column.addWidget(
        new QuickTrainingStateIndicator({.duration = 25, .type = QuickTrainingType::trainingForSleep}, true, &page), 0,
        Qt::AlignHCenter);
    // The stretch takes up the spare height, so the widgets above keep their own heights and stay
    // at the top.
    column.addStretch();
  });
}

TEST_F(TrainingsGallery, OnboardingBars) {
  savePage("onboarding_buttons", [this](QWidget& page, QVBoxLayout& column) {
    column.addStretch();
    const QuickTraining six{.duration = 6, .type = QuickTrainingType::universal6mTraining};
    // The order counts: this bar is created before the device and the baseline are set, the three
    // below it after.
    column.addWidget(new QuickTrainingOnboardingButtons({.training = six, .isPlaylistReady = true}, &page));
    device->device = true;
    course->setTrainingRelaxBaseline(0.4);
    column.addWidget(new QuickTrainingOnboardingButtons({.training = six, .isPlaylistReady = false}, &page));
    column.addWidget(new QuickTrainingOnboardingButtons({.training = six, .isPlaylistReady = true}, &page));
    // `six` is const and shared by the other bars, so the coming-soon mark goes on a copy of it.
    QuickTrainingOnboardingButtons::Fields soon{.training = six, .isPlaylistReady = true};
    soon.training.isSoon = true;
    column.addWidget(new QuickTrainingOnboardingButtons(soon, &page));
  });
}

TEST_F(TrainingsGallery, Gauges) {
  savePage("gauges", [](QWidget& page, QVBoxLayout& column) {
    column.addWidget(new FastTrainingProgressIndicator(64, QStringLiteral("03:12"), &page));
    auto* row = new QHBoxLayout;
    // The two ends and the middle of the range: an empty, a half and a full arc.
    for (double value : {0.0, 0.5, 1.0})
      row->addWidget(new FastTrainingSemicircularIndicator(
          {.radius = 50, .strokeWidth = 12, .value = value, .gradient = {QColor(0xFF88BDFC), QColor(0xFF88FCBD)}},
          &page));
    column.addLayout(row);
    column.addStretch();
  });
}

TEST_F(TrainingsGallery, ResultParts) {
  savePage("result_parts", [](QWidget& page, QVBoxLayout& column) {
    column.setContentsMargins(16, 24, 16, 8);
    auto* charts = new QHBoxLayout;
    charts->setSpacing(16);
    // The three charts cover a rise from 0.5 to 0.75, a fall from 0.5 to 0.25 and a start at zero.
    charts->addWidget(
        new ComparedColumnChart({.before = 0.5, .after = 0.75, .feedbackDataType = FeedbackDataType::alpha}, &page));
    charts->addWidget(
        new ComparedColumnChart({.before = 0.5, .after = 0.25, .feedbackDataType = FeedbackDataType::beta}, &page));
    // A `before` of 0 leaves nothing to divide by when the change is taken as a share of it, so
    // this case gets a chart of its own.
    charts->addWidget(
        new ComparedColumnChart({.before = 0, .after = 0.4, .feedbackDataType = FeedbackDataType::theta}, &page));
    column.addLayout(charts);
    // The two legend items show the two fills, a gradient here and stripes on a half-transparent
    // white below.
    column.addWidget(
        new ColumnChartBottomItem({.label = "alpha", .color = QColor(0xFF55CF6C), .hasGradient = true}, &page));
    column.addWidget(
        new ColumnChartBottomItem({.label = "Before", .color = QColor(255, 255, 255, 128), .isStriped = true}, &page));
    column.addWidget(new TimeBottomIndicator(16min, &page));
    column.addWidget(new TimeBottomIndicator(10min, &page));
    // This value lies above its threshold, 2.5 over 2.0, and the next one below it, 1.5 under 3.0.
    // Each tooltip has only one of the two callbacks, so both one-sided forms are pictured.
    column.addWidget(new TooltipWidget({.threshold = 2.0, .value = 2.5, .onPrevious = [] {}}, &page));
    column.addWidget(new TooltipWidget({.threshold = 3.0, .value = 1.5, .onNext = [] {}}, &page));
    column.addWidget(new InfoRowText(QStringLiteral("Average feedback"), QStringLiteral("2.4"), &page));
    column.addStretch();
  });
}

TEST_F(TrainingsGallery, TheThreeResultsScreens) {
  savePage("rainbow_results", [](QWidget& page, QVBoxLayout& column) {
    // The third entry gives nothing but its level, so the list also shows a row built from default
    // values.
    column.addWidget(new BciRainbowResultsScreen({{.threshold = 1.2, .level = 1, .duration = 40s, .percent = 100},
                                                  {.threshold = 1.6, .level = 2, .duration = 25s, .percent = 35},
                                                  {.level = 2}},
                                                 silent(), &page));
  });
  savePage("sleep_results", [this](QWidget& page, QVBoxLayout& column) {
    // The screen is created before the completed state goes out, so it has to take the results
    // from the cubit while it is already standing.
    column.addWidget(new TrainingForSleepResultsScreen(4, silent(), &page));
    quick_training_state::TrainingCompleted completed;
    completed.achievedLevel = 4;
    // 754 s is 12 minutes and 34 seconds, a time in which swapped or dropped digits are easy to
    // spot.
    completed.executionTime = 754s;
    // Alpha and theta rise while beta falls, so the charts show changes in both directions.
    completed.columnChartPreviousAfter = {{0.35, 0.42, FeedbackDataType::alpha},
                                          {0.3, 0.21, FeedbackDataType::beta},
                                          {0.2, 0.3, FeedbackDataType::theta}};
    quick->emitForTest(completed);
  });
  // The same screen with level 1 and no new state sent. `quick` is still the object that sent the
  // completed state for the page before.
  savePage("sleep_results_not_enough_data", [](QWidget& page, QVBoxLayout& column) {
    column.addWidget(new TrainingForSleepResultsScreen(1, silent(), &page));
  });
  savePage("not_enough_data",
           [](QWidget& page, QVBoxLayout& column) { column.addWidget(new NotEnoughDataResultsScreen(&page)); });
}

}  // namespace
}  // namespace lumaro::test
