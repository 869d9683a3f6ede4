// The trainings' building blocks: the dot figures and their painter, the feedback bar
// values, the heart and its beat, the pulse view and results, and the description block.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

#include "app/component_library/bci_sound.h"
#include "app/component_library/gradient_slider_widget.h"
#include "app/generated/l10n.h"
#include "app/gui/images.h"
#include "app/gui/widget_scope.h"
#include "app/screens/training/widgets/concentration_shapes.h"
#include "app/screens/training/widgets/feedback_bar_values.h"
#include "app/screens/training/widgets/heartbeat.h"
#include "app/screens/training/widgets/pulse_training_screens.h"
#include "app/screens/training/widgets/training_execution_close_your_eyes.h"
#include "app/support/fakes/fake_audio_player.h"
#include "app/support/fakes/fake_playlist_cubit.h"
#include "app/support/gallery.h"
#include "app/support/kit_fixture.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;
using ShapeKind = ConcentrationShapeKind;
namespace shapes = concentration_shapes;

// Checks the training widgets on two levels: plain functions against worked numbers, and live
// widgets through what they paint, show or play. The dot figures are tested first as coordinates
// and then as pixels, with the expected position of each dot worked out from its start and target.
// The pulse tests advance the manual scheduler or feed one view several inputs in turn, since what
// the heart shows depends on the input before. The description tests build blocks under a screen
// that provides the account, and the last one lays the block out for real to measure its lines.
// Points are compared within 1e-9 because the outlines involve roots and trigonometry.
void expectNear(QPointF actual, QPointF expected, const char* what) {
  EXPECT_NEAR(actual.x(), expected.x(), 1e-9) << what;
  EXPECT_NEAR(actual.y(), expected.y(), 1e-9) << what;
}

TEST(ConcentrationShapes, TargetsFollowTheOutlines) {
  const QSizeF size(300, 400);  // m = 300, centre (150, 200)
  const double m = 300;
  // Circle: radius m/3 on layer 1 (cosine on x); the outer layers at r + 20·k with the
  // sine on x.
  expectNear(shapes::target(ShapeKind::circle, 0, 0, size), {150 + m / 3, 200}, "circle layer 1");
  // The start of the outer layers is on the y axis, not the x axis: 200 + 100 + 20 = 320.
  expectNear(shapes::target(ShapeKind::circle, 0, 1, size), {150, 200 + m / 3 + 20}, "circle layer 2");
  // Dot 25 of 50 is half a turn on, so it lies opposite dot 0 of its layer: 200 − (100 + 80) = 20.
  expectNear(shapes::target(ShapeKind::circle, 25, 4, size), {150, 200 - (m / 3 + 80)}, "circle layer 5");
  // Square: the four corners at a quarter of the dots each, sides s … s + 120.
  const double s = m / 1.55;
  // s is about 193.5, so the inner top left corner is near (53.2, 103.2). On layer 4 the half side
  // is about 156.8 and the corner's x is 150 − 156.8 = −6.8: the outer layer may leave the box.
  for (auto [layer, x] : std::vector<std::pair<int, double>>{{0, s}, {4, s + 120}}) {
    const double a = x / 2;
    expectNear(shapes::target(ShapeKind::square, 0, layer, size), {150 - a, 200 - a}, "top left");
    expectNear(shapes::target(ShapeKind::square, 16, layer, size), {150 + a, 200 - a}, "top right");
    expectNear(shapes::target(ShapeKind::square, 32, layer, size), {150 + a, 200 + a}, "bottom right");
    expectNear(shapes::target(ShapeKind::square, 48, layer, size), {150 - a, 200 + a}, "bottom left");
    // Each side takes 16 of the 64 dots, so dot 8 is halfway between the corners at 0 and 16.
    expectNear(shapes::target(ShapeKind::square, 8, layer, size), {150, 200 - a}, "middle of the top edge");
  }
  // Triangle: apex, base corners 1.25·x apart, sides s … s + 170.
  for (auto [layer, x] : std::vector<std::pair<int, double>>{{0, s}, {4, s + 170}}) {
    // `e` is the height of an equilateral triangle of side x, about 167.6 for the inner layer. The
    // apex is two thirds of it above the centre, at y 88.3, and the base half of it below, at y
    // 283.8.
    const double e = std::sqrt(3.0) * x / 2;
    expectNear(shapes::target(ShapeKind::triangle, 0, layer, size), {150, 200 - e / 1.5}, "apex");
    const QPointF left = shapes::target(ShapeKind::triangle, 20, layer, size);
    const QPointF right = shapes::target(ShapeKind::triangle, 40, layer, size);
    // The half base is x / 1.6, so the whole base is 2x / 1.6 = 1.25x, which the next check
    // measures from corner to corner.
    expectNear(left, {150 - x / 1.6, 200 + e / 2}, "left corner");
    EXPECT_NEAR(right.x() - left.x(), 1.25 * x, 1e-9) << "the base is 1.25 times the side";
  }
  EXPECT_EQ(shapes::dotCount(ShapeKind::circle), 50);
  EXPECT_EQ(shapes::dotCount(ShapeKind::square), 64);
  EXPECT_EQ(shapes::dotCount(ShapeKind::triangle), 60);
}

TEST(ConcentrationShapes, StartsLieInTheScaledBoxAndASeedRepeatsThem) {
  // `makeDots` draws from the generator it is given and moves it on, so each call that must repeat
  // needs a generator of its own with the same seed.
  std::mt19937 first(7), second(7);
  const auto a = shapes::makeDots(ShapeKind::square, {200, 100}, first);
  const auto b = shapes::makeDots(ShapeKind::square, {200, 100}, second);
  ASSERT_EQ(a.size(), 64u);
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].points, b[i].points);
  std::mt19937 third(7);
  // The triangle is used for the bounds because its starts spread over just the size given; the
  // square's spread wider and would fail these limits.
  for (const auto& dot : shapes::makeDots(ShapeKind::triangle, {200, 100}, third))
    for (int layer = 0; layer < shapes::kLayers; ++layer) {
      EXPECT_LT(dot.start(layer).x(), 200);  // k = 1 for the triangle
      EXPECT_LT(dot.start(layer).y(), 100);
    }
}

TEST(ConcentrationShapes, ProgressAndTheConcentrationBar) {
  // A total of zero gives 0 instead of a division, and the ratio is held between 0 and 1: 5 of 2
  // would be 2.5 and gives 1, −1 of 2 gives 0.
  EXPECT_EQ(shapes::progress(3, 0), 0);
  EXPECT_EQ(shapes::progress(1, 2), 0.5);
  EXPECT_EQ(shapes::progress(5, 2), 1);
  EXPECT_EQ(shapes::progress(-1, 2), 0);
  struct Case {
    double f, t;
    FeedbackBarValues expected;
  };
  // The expected values stand in the order middle stop, indicator, marker, label. The indicator is
  // f over t with the marker at 1: 1 over 2 gives 0.5, 4 over 2 gives 2, and a negative f is held
  // at 0. A zero threshold cannot be divided by, so the marker and the middle stop go to 0 and the
  // indicator to one end of the bar.
  const std::vector<Case> cases = {
      {0, 0, {0, 0, 0, "0.00"}},      // threshold 0: value at 0 …
      {0.3, 0, {0, 2, 0, "0.00"}},    // … or at 2, marker at 0
      {1, 2, {0.5, 0.5, 1, "2.00"}},  // the threshold in the middle
      {4, 2, {0.5, 2, 1, "2.00"}},   {-1, 2, {0.5, 0, 1, "2.00"}}, {1, 1.234, {0.5, 1 / 1.234, 1, "1.23"}},
  };
  for (const auto& c : cases) EXPECT_EQ(concentrationBarValues(c.f, c.t), c.expected) << c.f << " " << c.t;
}

class ShapeViewTest : public KitFixture {
 protected:
  // The figure painted over black at its own size.
  static QImage picture(AnimationShape& shape) {
    QImage image(shape.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    shape.render(&image, {}, {}, QWidget::DrawChildren);  // no window background
    return image;
  }
  // The point is rounded to the nearest pixel and the colour must match exactly, so a blended
  // pixel at a dot's edge would not count as white.
  static bool white(const QImage& image, QPointF at) { return image.pixelColor(at.toPoint()) == QColor(Qt::white); }
};

TEST_F(ShapeViewTest, ProgressMovesTheDotsFromTheirStartsToTheOutline) {
  AnimationSquareShape shape(0, 42);
  shape.resize(400, 400);
  shape.show();  // the first layout makes the dots
  ASSERT_TRUE(shape.dotsMade());
  const auto& dots = shape.dots();
  for (double p : {0.0, 0.5, 1.0}) {
    shape.setProgress(p);
    const QImage image = picture(shape);
    int inside = 0, whiteDots = 0;
    for (const auto& dot : dots) {
      // The expected place is on the straight line from start to target: the start at 0, halfway
      // at 0.5, the outline at 1.
      const QPointF at = dot.start(0) + (dot.target(0) - dot.start(0)) * p;
      if (!image.rect().contains(at.toPoint())) continue;  // starts spread over 1.3 times the box
      ++inside;
      whiteDots += white(image, at);
    }
    // Without a lower limit the next check could pass with nothing tested, as 0 white dots equal 0
    // inside.
    EXPECT_GT(inside, 30);
    EXPECT_EQ(whiteDots, inside) << "every first-layer dot at progress " << p;
  }
  EXPECT_EQ(picture(shape).pixelColor(200, 200), QColor(Qt::black)) << "the outline leaves the centre empty";

  // This has to be a copy: `dots` is a reference into the shape, and after the resize it would be
  // compared with itself. The dots made at the first layout must outlive a change of size.
  const auto before = dots;
  shape.resize(200, 300);
  ASSERT_EQ(shape.dots().size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(shape.dots()[i].points, before[i].points);
}

TEST(Heart, OutlineAndBeat) {
  const QPainterPath path = heartbeat::heartPath({100, 100});
  EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(50, 36)) << "the notch";
  // QPainterPath stores a cubic curve as three elements, so a curve begun at element 0 ends at
  // element 3.
  EXPECT_EQ(QPointF(path.elementAt(3)), QPointF(50, 70)) << "the tip";
  EXPECT_TRUE(path.contains(QPointF(50, 50)));
  EXPECT_FALSE(path.contains(QPointF(50, 75)));
  EXPECT_FALSE(path.contains(QPointF(50, 30)));

  struct Bound {
    double curved, scale;
  };
  // The beat is split at 32, 48 and 76 of 91 parts and goes 1, 1.25, 1.1, 1.2 and back to 1, so a
  // repeat joins on without a jump.
  for (auto [curved, scale] : std::vector<Bound>{{0, 1}, {32.0 / 91, 1.25}, {48.0 / 91, 1.1}, {76.0 / 91, 1.2}, {1, 1}})
    EXPECT_NEAR(heartbeat::segmentScale(curved), scale, 1e-12) << curved;
  // 16 is half of the first 32 parts, and halfway from 1 to 1.25 is 1.125: the scale runs evenly
  // within the segment.
  EXPECT_NEAR(heartbeat::segmentScale(16.0 / 91), 1.125, 1e-12);
  EXPECT_NEAR(heartbeat::easeInOut(0.5), 0.5, 1e-9);
  EXPECT_LT(heartbeat::easeInOut(0.2), 0.2);
  // `scaleAt` eases the time before it looks up the segment. The easing leaves 0.5 where it is, so
  // at this point the two functions must agree.
  EXPECT_NEAR(heartbeat::scaleAt(0.5), heartbeat::segmentScale(0.5), 1e-9);
}

class PulseViewTest : public KitFixture {};

TEST_F(PulseViewTest, HeartBeatsOnTheSchedulerOnlyWhileARateIsKnown) {
  HeartbeatAnimation heart(Qt::red, false);
  EXPECT_EQ(heart.currentScale(), 1);
  // Red was passed in, but without a known rate the heart is drawn dark grey and the colour waits
  // for `setInput` with true.
  EXPECT_EQ(heart.gradient().inner, QColor(0xFF202020));
  heart.setInput(Qt::red, true);
  EXPECT_TRUE(heart.isRunning());
  EXPECT_EQ(heart.gradient().inner, QColor(Qt::red));
  // One second is half of a two-second beat, hence 0.5; the two seconds after it are one whole
  // beat and lead to the same scale.
  scheduler.advance(1000ms);
  EXPECT_NEAR(heart.currentScale(), heartbeat::scaleAt(0.5), 1e-9);
  scheduler.advance(2000ms);  // repeats from the start
  EXPECT_NEAR(heart.currentScale(), heartbeat::scaleAt(0.5), 1e-9);
  // Losing the rate puts the heart back to its resting size; it does not freeze in the middle of a
  // beat.
  heart.setInput(Qt::red, false);
  EXPECT_FALSE(heart.isRunning());
  EXPECT_EQ(heart.currentScale(), 1);
}

TEST_F(PulseViewTest, BarValuesOfThePulse) {
  struct Case {
    double rate, threshold, indicator, marker;
  };
  // The span from 40 to 120 maps onto 0 to 2 as (value − 40) / 40: a rate of 80 gives 1 and a
  // threshold of 100 gives 1.5. Rates beyond the span stay at its ends, so 30 gives 0 and 150
  // gives 2. With a threshold of 40 or less the marker is at 0 and the indicator jumps to 2: a
  // rate of 90 would otherwise give 1.25.
  const std::vector<Case> cases = {
      {40, 100, 0, 1.5}, {30, 100, 0, 1.5}, {120, 100, 2, 1.5}, {150, 100, 2, 1.5},
      {80, 100, 1, 1.5}, {41, 30, 2, 0},    {90, 40, 2, 0},     {0, 100, 0, 1.5},
  };
  for (const auto& c : cases) {
    const auto values = pulseBarValues(c.rate, c.threshold);
    EXPECT_DOUBLE_EQ(values.indicator, c.indicator) << c.rate << " " << c.threshold;
    EXPECT_DOUBLE_EQ(values.marker, c.marker) << c.rate << " " << c.threshold;
    EXPECT_EQ(values.middleStop, 0.7);
  }
  // The label is rounded to a whole number, so 99.6 reads "100".
  EXPECT_EQ(pulseBarValues(80, 99.6).markerLabel, "100");
}

TEST_F(PulseViewTest, CalibrationThenLiveWithTheHeartOneStateBehindTheBar) {
  // No `feedback` in the input means calibration: a text stands in for the rate, the heart rests
  // and the indicator stays at 0. The score of 40 is out of 100, giving 0.4 on the gauge, and 65 s
  // read as 01:05.
  PulseTrainingExecutionScreen view({.level = 2, .progressScore = 40, .elapsedTime = 65s});
  EXPECT_EQ(view.rateText(), "Calibration...");
  EXPECT_FALSE(view.heart()->isBeating());
  EXPECT_EQ(view.barValues().indicator, 0);
  EXPECT_EQ(view.elapsedText(), "01:05");
  EXPECT_DOUBLE_EQ(view.gaugeProgress(), 0.4);
  EXPECT_EQ(view.markCurrentColor(), QColor(Qt::transparent));

  view.setInput({.level = 2, .progressScore = 45, .feedback = 71.6, .threshold = 80, .elapsedTime = 66s});
  EXPECT_EQ(view.rateText(), "72  bpm") << "the rate, a space and the text \" bpm\"";
  EXPECT_TRUE(view.heart()->isBeating());
  // Reporting a colour only stores it; the next `setInput` passes it to the heart. In its first
  // live state the heart therefore beats while its colour is still transparent.
  view.reportBarColor(QColor(0xFFFFECA8));  // the bar paints and reports
  EXPECT_EQ(view.heart()->gradient().inner, QColor(Qt::transparent)) << "not before the next state";
  view.setInput({.level = 2, .progressScore = 46, .feedback = 75, .threshold = 80, .elapsedTime = 67s});
  EXPECT_EQ(view.heart()->gradient().inner, QColor(0xFFFFECA8));
  // The gradient bar in the slot shows the state's values.
  ASSERT_TRUE(view.feedbackBar());
  EXPECT_EQ(view.feedbackBar()->parentWidget(), view.feedbackBarSlot());
  const auto& fields = view.feedbackBar()->fields();
  EXPECT_EQ(fields.value, view.barValues().indicator);
  EXPECT_EQ(fields.marker, view.barValues().marker);
  EXPECT_EQ(fields.middleStop, 0.7);
  EXPECT_EQ(fields.markerLabel, QString("80"));
}

TEST_F(PulseViewTest, ResultsPlayTheSignalOnceAfterTheFirstFrame) {
  // The maker hands the player over to its caller, so this pointer only watches it and is good as
  // long as the screen keeps the player.
  FakeAudioPlayer* player = nullptr;
  PulseTrainingResultsScreen screen({{.level = 1, .percent = 100}, {.level = 2, .percent = 60}}, [&] {
    auto made = std::make_unique<FakeAudioPlayer>();
    player = made.get();
    return made;
  });
  ASSERT_TRUE(player);
  EXPECT_TRUE(player->calls.isEmpty());
  // The signal is a posted call, so nothing has been played when the constructor returns.
  // Delivering the posted calls by hand runs it without an event loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  // Volume and source have to come before `play`, and the exact list also shows that the signal is
  // played just once.
  EXPECT_EQ(player->calls, QStringList({"setVolume", "setSource", "play"}));
  EXPECT_EQ(player->volume(), 1);
  ASSERT_TRUE(player->current && std::holds_alternative<AudioAssetSource>(*player->current));
  EXPECT_EQ(std::get<AudioAssetSource>(*player->current).path, "audio/signal.mp3");
}

class CloseYourEyesTest : public KitFixture {
 protected:
  // The account is provided on `screen`, the parent of the blocks built below, so they find it
  // there.
  CloseYourEyesTest() {
    provide<AuthCubit>(&screen, [this] { return auth; });
  }
  // Each call builds a new block and reads it at once, so a language has to be set before the
  // call. The blocks belong to `screen`, which deletes them.
  QString shown(TrainingExecutionCloseYourEyes::Options options) {
    return (new TrainingExecutionCloseYourEyes(std::move(options), &screen))->shownDescription();
  }

  QWidget screen;
  std::shared_ptr<FakeAuthCubit> auth = std::make_shared<FakeAuthCubit>();
  // The English description carries tags so that a test can tell plain text from rendered markup,
  // and Russian is left out to exercise the fall back to English.
  Playlist rain{.name = "Rain",
                .translationLanguages = {{"Rain", "<b>Rain</b> all night", {}, {"English", "en"}},
                                         {"Lluvia", "Lluvia toda la noche", {}, {"Español", "es"}}}};
};

TEST_F(CloseYourEyesTest, DescriptionByLanguageSoundAndCaller) {
  auth->value.languageCode = "es";
  EXPECT_EQ(shown({.playlist = rain}), "Lluvia toda la noche");
  auth->value.languageCode.reset();
  EXPECT_EQ(shown({.playlist = rain}), "<b>Rain</b> all night") << "no code gives en, shown as plain text";
  auth->value.languageCode = "ru";
  EXPECT_EQ(shown({.playlist = rain}), "<b>Rain</b> all night") << "no Russian translation: English";

  Playlist sea = rain;
  // The Spanish translation is still there, yet the sound's own description wins over the
  // playlist's translations.
  sea.bciSound = BciSound::sea;
  auth->value.languageCode = "es";
  EXPECT_EQ(shown({.playlist = sea}), BciSoundExtension::getPlaylistDescription(BciSound::sea, S::current()));

  Playlist bare{.name = "Bare"};
  // The caller's description counts only when there is no playlist. One without translations still
  // hides it, and the result is empty.
  EXPECT_EQ(shown({.playlist = bare, .description = "ignored"}), "");
  EXPECT_EQ(shown({.description = "Breathe slowly"}), "Breathe slowly");
  auto* empty = new TrainingExecutionCloseYourEyes({.showTitle = true}, &screen);
  EXPECT_EQ(empty->shownDescription(), "");
  EXPECT_TRUE(empty->titleShown());
}

// A long description stands in four whole lines, the last one cut with an ellipsis; a
// short one stands whole.
TEST_F(CloseYourEyesTest, LongDescriptionIsFourWholeLinesEndingInAnEllipsis) {
  GalleryTheme theme;
  const QString longText = QStringLiteral(
      "Soft rain on a tin roof, far thunder rolling over the hills, wind in the pines, a creek running over "
      "stones, an owl somewhere in the dark and the slow breath of the sea behind it all, for a whole quiet "
      "night of rest until the morning comes.");
  for (const QString& text : {longText, QStringLiteral("Breathe slowly.")}) {
    SCOPED_TRACE(text.toStdString());
    QWidget page;
    page.resize(342, 400);
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch();
    auto* block = new TrainingExecutionCloseYourEyes({.showTitle = true, .description = text}, &page);
    column->addWidget(block);
    page.show();
    // The lines are cut to the width the label gets from the layout, so the text may be read only
    // once the layout has settled.
    settleForCapture(&page, &scheduler);
    auto* label = block->findChild<QLabel*>(QStringLiteral("closeYourEyesDescription"));
    ASSERT_TRUE(label);
    // `shownDescription` keeps the whole text; the cut is made in the label alone.
    EXPECT_EQ(block->shownDescription(), text);
    const QFontMetrics metrics(label->font());
    // The box is as wide as the label and far taller than the text can be, so the height found is
    // what the text needs, not what the label has.
    const QRect needed = metrics.boundingRect(QRect(0, 0, label->contentsRect().width(), 1 << 20),
                                              Qt::TextWordWrap | Qt::AlignHCenter, label->text());
    // The cut text carries its own line breaks, so splitting counts the lines. Each must also fit
    // the width, or word wrap would add a fifth line that the count misses.
    const QStringList lines = label->text().split(QLatin1Char('\n'));
    for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), label->contentsRect().width());
    if (text == longText) {
      EXPECT_EQ(lines.size(), 4) << label->text().toStdString();
      EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
    } else {
      EXPECT_EQ(label->text(), text);
    }
    EXPECT_GE(label->contentsRect().height(), needed.height()) << "the last line loses its bottom";
    EXPECT_LE(label->geometry().bottom(), block->rect().bottom());
  }
}

}  // namespace
}  // namespace lumaro::test
