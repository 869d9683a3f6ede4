// Renders the trainings' building blocks at the 390 x 766 design size into
// screenshots/training_widgets/ in the build folder, for a person to look at.

#include <gtest/gtest.h>

#include <QVBoxLayout>

#include "app/gui/widget_scope.h"
#include "app/screens/training/gallery_page.h"
#include "app/screens/training/widgets/concentration_shapes.h"
#include "app/screens/training/widgets/course_card.h"
#include "app/screens/training/widgets/pulse_training_screens.h"
#include "app/screens/training/widgets/training_execution_close_your_eyes.h"
#include "app/support/fakes/fake_audio_player.h"
#include "app/support/fakes/fake_holders.h"
#include "app/support/kit_fixture.h"
#include "app/utils/instant.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;

// Builds widgets with fixed sample data and passes them to a shared helper that renders each page
// under a name; there are no expectations on the pictures. Each test calls savePage with a
// function that fills a column layout, and the page carries fake course and sign-in holders for
// widgets that look them up. Widgets get the page as parent, so they go away with it.
class TrainingWidgetsGallery : public KitFixture {
 protected:
  static QString folder() { return QStringLiteral("training_widgets"); }
  GalleryTheme theme;

  // A black 390 x 766 page; `fill` puts the content in.
  void savePage(const QString& name, const std::function<void(QWidget& page, QVBoxLayout& column)>& fill) {
    // The first function attaches the holders and the second adds the content, which may need them
    // on construction. The margins leave 24 pixels free at the top and 8 at the bottom.
    saveGalleryPage(
        scheduler, folder(), name,
        [this](QWidget& page) {
          provide<CourseCubit>(&page, [this] { return courses; });
          provide<AuthCubit>(&page, [] { return std::make_shared<FakeAuthCubit>(); });
        },
        fill, QMargins(0, 24, 0, 8));
  }

  // Has to stay above the course holder: members are initialised in order of declaration, and the
  // holder is given the address of this log. It is also destroyed after the holder for the same
  // reason.
  CallLog calls;
  std::shared_ptr<FakeCourseCubit> courses = std::make_shared<FakeCourseCubit>(&calls);
};

TEST_F(TrainingWidgetsGallery, ShapesAtThreeProgresses) {
  for (double progress : {0.0, 0.5, 1.0}) {
    // Progress times ten, padded to two digits, gives shapes_00, shapes_05 and shapes_10, so the
    // pictures sort by progress.
    savePage(QStringLiteral("shapes_%1").arg(progress * 10, 2, 'f', 0, QLatin1Char('0')),
             [&](QWidget& page, QVBoxLayout& column) {
               auto* circle = new AnimationCircleShape(progress, 1, &page);
               auto* square = new AnimationSquareShape(progress, 2, &page);
               auto* triangle = new AnimationTriangleShape(progress, 3, &page);
               // The casts give the list one element type; without them the three different
               // pointer types would leave it undeduced.
               for (QWidget* shape :
                    {static_cast<QWidget*>(circle), static_cast<QWidget*>(square), static_cast<QWidget*>(triangle)}) {
                 // Three shapes take 690 of the 734 pixels between the margins, which leaves 44
                 // for the gaps.
                 shape->setFixedSize(230, 230);
                 column.addWidget(shape, 0, Qt::AlignHCenter);
               }
             });
  }
}

TEST_F(TrainingWidgetsGallery, PulseViewAndResults) {
  savePage("pulse_calibrating", [](QWidget& page, QVBoxLayout& column) {
    // Stretch 1 lets the view take the free height of the page, as a full screen would. Feedback
    // and threshold stay unset at level 0.
    column.addWidget(new PulseTrainingExecutionScreen({.level = 0, .progressScore = 0, .elapsedTime = 12s}, &page), 1);
  });
  savePage("pulse_live", [](QWidget& page, QVBoxLayout& column) {
    auto* view = new PulseTrainingExecutionScreen(
        {.level = 1, .progressScore = 64, .feedback = 68, .threshold = 75, .elapsedTime = 185s}, &page);
    view->reportBarColor(QColor(0xFFD9F5A9));
    // A second input one second later, 185 s to 186 s and score 64 to 65, so the picture shows a
    // view that has been updated and not just constructed.
    view->setInput({.level = 1, .progressScore = 65, .feedback = 67.6, .threshold = 75, .elapsedTime = 186s});
    column.addWidget(view, 1);
  });
  savePage("pulse_results", [](QWidget& page, QVBoxLayout& column) {
    // The fake player keeps the gallery silent.
    column.addWidget(new PulseTrainingResultsScreen(
                         {{.level = 1, .percent = 100}, {.level = 2, .percent = 72}},
                         [] { return std::make_unique<FakeAudioPlayer>(); }, &page),
                     1);
  });
}

TEST_F(TrainingWidgetsGallery, CourseCardsAndDescriptionBlock) {
  // Taken once, so all cards are placed relative to the same moment.
  const QDateTime now = app::toLocalDateTime(app::wallClockNow());
  // Makes a course with a single training whose timer lies the given minutes from now: negative is
  // in the past, and nullopt leaves the timer unset. All have 5 of 25 trainings done, so the cards
  // differ by timer and success alone.
  auto course = [&](std::optional<std::int64_t> minutesFromNow, bool successful,
                    std::optional<api::CourseStatus> status) {
    BciTraining training{.duration = 15, .isSuccessful = successful};
    if (minutesFromNow) training.timer = api::isoDateTime(now.addSecs(*minutesFromNow * 60));
    return BciCourse{.name = "Calm",
                     .trainingsTotalCount = 25,
                     .trainingsCompletedCount = 5,
                     .status = status,
                     .trainings = {training}};
  };
  savePage("course_cards", [&](QWidget& page, QVBoxLayout& column) {
    // In order: a success an hour ago, an unsuccessful training three days ago (-4320 minutes),
    // one due in 65 minutes, and one without a timer.
    column.addWidget(new CourseCard(course(-60, true, api::CourseStatus::inProgress), {}, &page));
    column.addWidget(new CourseCard(course(-60 * 24 * 3, false, api::CourseStatus::inProgress), {}, &page));
    column.addWidget(new CourseCard(course(65, false, api::CourseStatus::inProgress), {}, &page));
    column.addWidget(new CourseCard(course(std::nullopt, false, api::CourseStatus::inProgress), {}, &page));
    column.addWidget(new CourseStateIndicator(course(30, false, api::CourseStatus::inProgress), true, &page), 0,
                     Qt::AlignHCenter);
  });
  savePage("close_your_eyes", [](QWidget& page, QVBoxLayout& column) {
    Playlist rain{.name = "Rain",
                  .translationLanguages = {
                      {"Rain", "Soft rain on a tin roof, far thunder and a quiet night.", {}, {"English", "en"}}}};
    // Much longer than the rain text, so the two blocks show how a long and a short description
    // are laid out.
    Playlist forest{.name = "Forest night",
                    .translationLanguages = {
                        {"Forest night",
                         "Wind in tall pines, a creek running over stones, an owl calling far away and crickets in "
                         "the grass, slowly fading into the deep and quiet breath of a forest at night, until only "
                         "the softest rustle of leaves remains and you rest in it.",
                         {},
                         {"English", "en"}}}};
    // Takes up the spare height above, which pushes the blocks to the bottom of the page.
    column.addStretch();
    column.addWidget(new TrainingExecutionCloseYourEyes({.playlist = forest}, &page));
    column.addSpacing(24);
    column.addWidget(new TrainingExecutionCloseYourEyes({.playlist = rain}, &page));
    // Without a playlist the text comes from the description field, and the title is switched off.
    column.addWidget(new TrainingExecutionCloseYourEyes(
        {.showTitle = false, .description = QStringLiteral("Keep your eyes closed and breathe slowly.")}, &page));
  });
}

}  // namespace
}  // namespace lumaro::test
