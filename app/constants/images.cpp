/*
 * Turns audio sources into file paths and URLs, and gathers the catalogue's asset paths into one
 * list. An audio source stores its path without the leading "assets/" folder; filePath() adds it
 * and lets AssetBundle join the result to the bundle root, and url() wraps that file path.
 * catalogPaths() works from the image, svg and sound constants and does not touch the disk: its
 * entries are catalogue paths, which become file names through AssetBundle::resolve.
 */
#include "app/constants/images.h"

#include "app/constants/asset_bundle.h"

// The root is looked up on every call, so a later AssetBundle::setRoot changes the result for the
// same source. Nothing checks that the file exists; a missing one shows only when somebody opens
// the returned path.
QString AudioAssetSource::filePath() const {
  // With the root "/opt/app" and the path "audio/a.mp3" this gives "/opt/app/assets/audio/a.mp3".
  // The prefix also keeps the joined path relative: QDir::filePath returns an absolute path
  // unchanged and would then ignore the root.
  return AssetBundle::resolve(QStringLiteral("assets/") + path);
}

// The same file as filePath(), in the form that Qt classes taking a QUrl expect.
QUrl AudioAssetSource::url() const {
  // fromLocalFile adds the file scheme and treats characters such as "#" or "%" as part of the
  // name; building a QUrl straight from the text would read them as URL syntax.
  return QUrl::fromLocalFile(filePath());
}

namespace Assets {

// The list is written by hand: a constant added to the catalogue appears here only once it is also
// named below. The order is fixed: images, svgs, the tray icon, sounds, then the plain path
// constants. Entries are not compared with each other, so a file reached through two constants is
// listed twice. Each call builds a new list.
QStringList catalogPaths() {
  QStringList paths;
  // The braces hold pointers, so the constants are not copied. All entries of one list must have
  // the same type for the loop to compile, which is why images, svgs, sounds and plain strings
  // each have their own loop.
  for (const auto* image : {&image::bandMini,
                            &image::bluetoothNoFound,
                            &image::bluetoothSearch,
                            &image::blurEllipseWhite,
                            &image::closedEyes,
                            &image::courseStressResistanceOnBoarding,
                            &image::courseStressresistanceCard,
                            &image::decorLinesLargeBottomLeft,
                            &image::decorLinesLargeTopRight,
                            &image::decorLinesBottomRight,
                            &image::decorLinesTopLeft,
                            &image::decorLinesTopRight,
                            &image::deviceRestricted,
                            &image::ellipse2,
                            &image::gradientWhiteCircle,
                            &image::headband,
                            &image::headphones,
                            &image::headphonesMini,
                            &image::instructions,
                            &image::monitoringCircleBlur,
                            &image::presetBg,
                            &image::productivityBlurredBlueBg,
                            &image::productivityBlurredGreenBg,
                            &image::productivityConcentrationRelax,
                            &image::productivityHeadphones,
                            &image::productivityNetworkOffline,
                            &image::productivityOnboardingOffline,
                            &image::productivityWeekend,
                            &image::qtGameBgEffect,
                            &image::qtGameBorder,
                            &image::qtGameSquareBlue,
                            &image::qtGameSquareRed,
                            &image::qtGameSquaresBgDecor,
                            &image::quickCourseTrainingGravityScoreCard,
                            &image::quickCourseTrainingGravityScoreOnBoarding,
                            &image::quickCourseTrainingRelaxValueCard,
                            &image::quickCourseTrainingRelaxValueOnBoarding,
                            &image::quickTrainingConcentrationGameCard,
                            &image::quickTrainingConcentrationGameOnBoarding,
                            &image::quickTrainingForConcentrationCard,
                            &image::quickTrainingForConcentrationOnBoarding,
                            &image::quickTrainingPulseCard,
                            &image::quickTrainingPulseOnBoarding,
                            &image::quickTrainingToResetAndDeStressCard,
                            &image::quickTrainingToResetAndDeStressOnBoarding,
                            &image::quickTrainingFullReboot,
                            &image::quickTrainingFullRebootCard,
                            &image::quickTrainingGuidedMeditation,
                            &image::quickTrainingGuidedMeditationCard,
                            &image::soundBirdsAndCity,
                            &image::soundClock1,
                            &image::soundClock2,
                            &image::soundClock3,
                            &image::soundClock3Nb,
                            &image::soundHarpAndCrowd,
                            &image::soundSeeAndPort,
                            &image::soundTick,
                            &image::soundBirds,
                            &image::soundHarp,
                            &image::soundSea,
                            &image::startScreen,
                            &image::whiteCIrcle}) {
    // The path is added just as path() returns it, with no prefix, unlike the sounds further down.
    paths << image->path();
  }
  for (const auto* svg : {&svg::head,
                          &svg::addPlus,
                          &svg::arrowCaretLeft,
                          &svg::arrowCaretRight,
                          &svg::arrowDown,
                          &svg::arrowFilledDownTrainings,
                          &svg::arrowFilledUpTrainings,
                          &svg::arrowLeft,
                          &svg::arrowOpacity,
                          &svg::arrowRight,
                          &svg::arrowUp,
                          &svg::avatar,
                          &svg::bubbleCurveTailBottom,
                          &svg::bubbleTail,
                          &svg::chartFill,
                          &svg::check,
                          &svg::checkFilled,
                          &svg::circle,
                          &svg::circleHelp,
                          &svg::clockFill,
                          &svg::close,
                          &svg::download,
                          &svg::downloadCsv,
                          &svg::downloadLogs,
                          &svg::greenPoint,
                          &svg::headPhones,
                          &svg::headband,
                          &svg::headphones,
                          &svg::helpCircle,
                          &svg::info,
                          &svg::lockFill,
                          &svg::lockOpen,
                          &svg::locked,
                          &svg::logOut,
                          &svg::pause,
                          &svg::pauseCircle,
                          &svg::playOutlined,
                          &svg::productivityPlay,
                          &svg::questionMark,
                          &svg::restart,
                          &svg::rightArrow,
                          &svg::search,
                          &svg::settingsSlider,
                          &svg::sleepTimer,
                          &svg::sliderAvailable,
                          &svg::sliderSettings,
                          &svg::smallArrowDown,
                          &svg::smallArrowUp,
                          &svg::stop,
                          &svg::stopOutlined,
                          &svg::tabBarFatigue,
                          &svg::tabBarHome,
                          &svg::tabBarMonitoring,
                          &svg::tabBarProductivity,
                          &svg::tabBarTraining,
                          &svg::timer,
                          &svg::unfold,
                          &svg::user,
                          &svg::warning,
                          &svg::xMarkFilled,
                          &svg::yellowPoint}) {
    paths << svg->path();
  }
  // A single constant that is already a path, so it needs neither a loop nor a prefix.
  paths << trayIconIco;
  // These are whole sound sources, of which only the `path` field is used here.
  for (const auto* sound :
       {&Images::sourceBirdsPos, &Images::harpPos, &Images::seaPos, &Images::audioClock1,
        &Images::audioClock2, &Images::audioClock3, &Images::audioClock3NoBeat, &Images::audioTick,
        &Images::birdsSamplePosNeg, &Images::birdsSamplePos, &Images::harpSamplePosNeg,
        &Images::seaSamplePosNeg, &Images::audioSignal, &Images::audioMetronome,
        &Images::lightFatigue, &Images::hardFatigue}) {
    // The same prefix that filePath() adds, but without the root. Resolving this entry therefore
    // gives the same file as the source's own filePath(); if one prefix changes, the other has to
    // change with it.
    paths << QStringLiteral("assets/") + sound->path;
  }
  // These constants are bare strings, not sources, hence the explicit QString pointer and the
  // dereference in the body.
  for (const QString* path : {&Images::pathBirdsPos, &Images::pathBirdsNeg,
                              &Images::pathSampleBirdsPosNeg, &Images::pathSampleBirdsPos}) {
    // They too are stored without the "assets/" folder, so a value "audio/b.mp3" is listed as
    // "assets/audio/b.mp3".
    paths << QStringLiteral("assets/") + *path;
  }
  return paths;
}

}  // namespace Assets
