/*
 * Gives each picture a compile-time constant that holds nothing but its path; a file is touched
 * only when a screen asks the constant for a pixmap, a view or a painting. The namespace decides
 * the type: raster entries are AssetGenImage, vector entries SvgGenImage, and the two take
 * different arguments. The compiler checks the constant's name but not the path behind it, so a
 * misspelt path builds and fails only when the picture is used. Renaming a file therefore means
 * changing its path here in the same step.
 */
#pragma once

// The catalogue of the application's pictures: every picture is reached through it, so
// that no screen spells an asset path of its own. The sounds are in sounds.h.
//   Assets::image::headband.image(...)      raster pictures under "assets/image/"
//   Assets::svg::check.svg(Qt::white)        vector pictures under "assets/svg/"

#include <QString>
#include <QStringList>

#include "app/constants/tray_icon.h"
#include "app/gui/asset_gen_image.h"

namespace Assets {
namespace image {
// The constant keeps the bare pointer it is given, so the path has to be a string literal or other
// static storage. It is read as Latin-1, which rules out characters beyond that set. `inline`
// makes all including sources share one object.
inline constexpr AssetGenImage bandMini{"assets/image/band_mini.png"};
inline constexpr AssetGenImage bluetoothNoFound{"assets/image/bluetooth_no_found.png"};
inline constexpr AssetGenImage bluetoothSearch{"assets/image/bluetooth_search.png"};
inline constexpr AssetGenImage blurEllipseWhite{"assets/image/blur_ellipse_white.png"};
inline constexpr AssetGenImage closedEyes{"assets/image/closed_eyes.png"};
inline constexpr AssetGenImage courseStressResistanceOnBoarding{
    "assets/image/course_stress_resistance_on_boarding.png"};
// "stressresistance" is one word here, in the constant and in the file, while the on-boarding
// picture above splits it. Respelling the path to match would name a different file.
inline constexpr AssetGenImage courseStressresistanceCard{"assets/image/course_stressresistance_card.png"};
// Entries are sorted by the bytes of the file name, where capitals come before the underscore and
// the underscore before small letters: "decorLines..." precedes "decor_lines..." because "L" is 76
// and "_" is 95. Of the corners, only the top right has both a large and an ordinary picture.
inline constexpr AssetGenImage decorLinesLargeBottomLeft{"assets/image/decorLinesLargeBottomLeft.png"};
inline constexpr AssetGenImage decorLinesLargeTopRight{"assets/image/decorLinesLargeTopRight.png"};
inline constexpr AssetGenImage decorLinesBottomRight{"assets/image/decor_lines_bottom_right.png"};
inline constexpr AssetGenImage decorLinesTopLeft{"assets/image/decor_lines_top_left.png"};
inline constexpr AssetGenImage decorLinesTopRight{"assets/image/decor_lines_top_right.png"};
inline constexpr AssetGenImage deviceRestricted{"assets/image/device_restricted.png"};
inline constexpr AssetGenImage ellipse2{"assets/image/ellipse2.png"};
inline constexpr AssetGenImage gradientWhiteCircle{"assets/image/gradientWhiteCircle.png"};
// The vector namespace has a `headband` too. Their calls are not interchangeable, since svg()
// takes the colour first: a 24 by 24 view is image(24, 24) here and svg({}, 24, 24) there.
inline constexpr AssetGenImage headband{"assets/image/headband.png"};
inline constexpr AssetGenImage headphones{"assets/image/headphones.png"};
inline constexpr AssetGenImage headphonesMini{"assets/image/headphones_mini.png"};
inline constexpr AssetGenImage instructions{"assets/image/instructions.png"};
inline constexpr AssetGenImage monitoringCircleBlur{"assets/image/monitoring_circle_blur.png"};
// image() uses ImageFit::contain unless told otherwise. In the usual sense of these fits, a 100 by
// 100 picture in a 200 by 100 box then leaves 50 free on either side, so a background meant to
// reach the edges has to ask for `cover` or `fill`.
inline constexpr AssetGenImage presetBg{"assets/image/preset_bg.png"};
inline constexpr AssetGenImage productivityBlurredBlueBg{"assets/image/productivity_blurred_blue_bg.png"};
inline constexpr AssetGenImage productivityBlurredGreenBg{"assets/image/productivity_blurred_green_bg.png"};
inline constexpr AssetGenImage productivityConcentrationRelax{"assets/image/productivity_concentration_relax.png"};
inline constexpr AssetGenImage productivityHeadphones{"assets/image/productivity_headphones.png"};
inline constexpr AssetGenImage productivityNetworkOffline{"assets/image/productivity_network_offline.png"};
inline constexpr AssetGenImage productivityOnboardingOffline{"assets/image/productivity_onboarding_offline.png"};
inline constexpr AssetGenImage productivityWeekend{"assets/image/productivity_weekend.png"};
// From here through the last "quickTraining...OnBoarding" entry, the file name without its
// extension is the constant's name letter for letter.
inline constexpr AssetGenImage qtGameBgEffect{"assets/image/qtGameBgEffect.png"};
inline constexpr AssetGenImage qtGameBorder{"assets/image/qtGameBorder.png"};
inline constexpr AssetGenImage qtGameSquareBlue{"assets/image/qtGameSquareBlue.png"};
inline constexpr AssetGenImage qtGameSquareRed{"assets/image/qtGameSquareRed.png"};
inline constexpr AssetGenImage qtGameSquaresBgDecor{"assets/image/qtGameSquaresBgDecor.png"};
// Pictures from here on come in pairs, a "Card" and an "OnBoarding" one. Both have the same type,
// so exchanging them compiles without a word.
inline constexpr AssetGenImage quickCourseTrainingGravityScoreCard{
    "assets/image/quickCourseTrainingGravityScoreCard.png"};
inline constexpr AssetGenImage quickCourseTrainingGravityScoreOnBoarding{
    "assets/image/quickCourseTrainingGravityScoreOnBoarding.png"};
inline constexpr AssetGenImage quickCourseTrainingRelaxValueCard{"assets/image/quickCourseTrainingRelaxValueCard.png"};
inline constexpr AssetGenImage quickCourseTrainingRelaxValueOnBoarding{
    "assets/image/quickCourseTrainingRelaxValueOnBoarding.png"};
inline constexpr AssetGenImage quickTrainingConcentrationGameCard{
    "assets/image/quickTrainingConcentrationGameCard.png"};
inline constexpr AssetGenImage quickTrainingConcentrationGameOnBoarding{
    "assets/image/quickTrainingConcentrationGameOnBoarding.png"};
// Easily confused with the "ConcentrationGame" pair above; these are separate files.
inline constexpr AssetGenImage quickTrainingForConcentrationCard{"assets/image/quickTrainingForConcentrationCard.png"};
inline constexpr AssetGenImage quickTrainingForConcentrationOnBoarding{
    "assets/image/quickTrainingForConcentrationOnBoarding.png"};
inline constexpr AssetGenImage quickTrainingPulseCard{"assets/image/quickTrainingPulseCard.png"};
inline constexpr AssetGenImage quickTrainingPulseOnBoarding{"assets/image/quickTrainingPulseOnBoarding.png"};
inline constexpr AssetGenImage quickTrainingToResetAndDeStressCard{
    "assets/image/quickTrainingToResetAndDeStressCard.png"};
inline constexpr AssetGenImage quickTrainingToResetAndDeStressOnBoarding{
    "assets/image/quickTrainingToResetAndDeStressOnBoarding.png"};
// The file names return to snake case here, and the pairs change shape: a plain name goes with a
// "Card" one, without an "OnBoarding" picture.
inline constexpr AssetGenImage quickTrainingFullReboot{"assets/image/quick_training_full_reboot.png"};
inline constexpr AssetGenImage quickTrainingFullRebootCard{"assets/image/quick_training_full_reboot_card.png"};
inline constexpr AssetGenImage quickTrainingGuidedMeditation{"assets/image/quick_training_guided_meditation.png"};
inline constexpr AssetGenImage quickTrainingGuidedMeditationCard{
    "assets/image/quick_training_guided_meditation_card.png"};
inline constexpr AssetGenImage soundBirdsAndCity{"assets/image/soundBirdsAndCity.png"};
inline constexpr AssetGenImage soundClock1{"assets/image/soundClock1.png"};
inline constexpr AssetGenImage soundClock2{"assets/image/soundClock2.png"};
inline constexpr AssetGenImage soundClock3{"assets/image/soundClock3.png"};
// A second picture beside soundClock3, not a replacement for it.
inline constexpr AssetGenImage soundClock3Nb{"assets/image/soundClock3Nb.png"};
inline constexpr AssetGenImage soundHarpAndCrowd{"assets/image/soundHarpAndCrowd.png"};
// Spelled "See" in both the constant and the file, unlike soundSea below. A corrected path would
// no longer match the name given here.
inline constexpr AssetGenImage soundSeeAndPort{"assets/image/soundSeeAndPort.png"};
inline constexpr AssetGenImage soundTick{"assets/image/soundTick.png"};
inline constexpr AssetGenImage soundBirds{"assets/image/sound_birds.png"};
inline constexpr AssetGenImage soundHarp{"assets/image/sound_harp.png"};
inline constexpr AssetGenImage soundSea{"assets/image/sound_sea.png"};
inline constexpr AssetGenImage startScreen{"assets/image/start_screen.png"};
// The capital "I" is part of the file name as well; on a case-sensitive file system
// "whiteCircle.png" is another file.
inline constexpr AssetGenImage whiteCIrcle{"assets/image/whiteCIrcle.png"};
}  // namespace image

namespace svg {
// The path starts with a capital although the constant does not, which is also why it sorts ahead
// of the rest.
inline constexpr SvgGenImage head{"assets/svg/Head.svg"};
inline constexpr SvgGenImage addPlus{"assets/svg/add_plus.svg"};
inline constexpr SvgGenImage arrowCaretLeft{"assets/svg/arrow_caret_left.svg"};
inline constexpr SvgGenImage arrowCaretRight{"assets/svg/arrow_caret_right.svg"};
inline constexpr SvgGenImage arrowDown{"assets/svg/arrow_down.svg"};
inline constexpr SvgGenImage arrowFilledDownTrainings{"assets/svg/arrow_filled_down_trainings.svg"};
inline constexpr SvgGenImage arrowFilledUpTrainings{"assets/svg/arrow_filled_up_trainings.svg"};
inline constexpr SvgGenImage arrowLeft{"assets/svg/arrow_left.svg"};
inline constexpr SvgGenImage arrowOpacity{"assets/svg/arrow_opacity.svg"};
// Not the same drawing file as rightArrow further down.
inline constexpr SvgGenImage arrowRight{"assets/svg/arrow_right.svg"};
inline constexpr SvgGenImage arrowUp{"assets/svg/arrow_up.svg"};
inline constexpr SvgGenImage avatar{"assets/svg/avatar.svg"};
inline constexpr SvgGenImage bubbleCurveTailBottom{"assets/svg/bubble_curve_tail_bottom.svg"};
inline constexpr SvgGenImage bubbleTail{"assets/svg/bubble_tail.svg"};
inline constexpr SvgGenImage chartFill{"assets/svg/chart_fill.svg"};
inline constexpr SvgGenImage check{"assets/svg/check.svg"};
// Passing a colour to svg() paints every opaque part in it, so details drawn in a second opaque
// colour merge into the shape, while transparent cut-outs stay visible.
inline constexpr SvgGenImage checkFilled{"assets/svg/check_filled.svg"};
inline constexpr SvgGenImage circle{"assets/svg/circle.svg"};
// helpCircle below names a different file with the same words reversed.
inline constexpr SvgGenImage circleHelp{"assets/svg/circle_help.svg"};
inline constexpr SvgGenImage clockFill{"assets/svg/clock_fill.svg"};
inline constexpr SvgGenImage close{"assets/svg/close.svg"};
inline constexpr SvgGenImage download{"assets/svg/download.svg"};
inline constexpr SvgGenImage downloadCsv{"assets/svg/download_csv.svg"};
inline constexpr SvgGenImage downloadLogs{"assets/svg/download_logs.svg"};
// Passing a colour replaces the drawing's own; leave it out to keep the colours in the file.
inline constexpr SvgGenImage greenPoint{"assets/svg/green_point.svg"};
// Differs from `headphones` only by the capital "P", yet the files are distinct: "head_phones.svg"
// and "headphones.svg".
inline constexpr SvgGenImage headPhones{"assets/svg/head_phones.svg"};
inline constexpr SvgGenImage headband{"assets/svg/headband.svg"};
inline constexpr SvgGenImage headphones{"assets/svg/headphones.svg"};
inline constexpr SvgGenImage helpCircle{"assets/svg/help_circle.svg"};
inline constexpr SvgGenImage info{"assets/svg/info.svg"};
inline constexpr SvgGenImage lockFill{"assets/svg/lock_fill.svg"};
inline constexpr SvgGenImage lockOpen{"assets/svg/lock_open.svg"};
inline constexpr SvgGenImage locked{"assets/svg/locked.svg"};
inline constexpr SvgGenImage logOut{"assets/svg/log_out.svg"};
inline constexpr SvgGenImage pause{"assets/svg/pause.svg"};
inline constexpr SvgGenImage pauseCircle{"assets/svg/pause_circle.svg"};
inline constexpr SvgGenImage playOutlined{"assets/svg/play_outlined.svg"};
inline constexpr SvgGenImage productivityPlay{"assets/svg/productivity_play.svg"};
inline constexpr SvgGenImage questionMark{"assets/svg/question_mark.svg"};
inline constexpr SvgGenImage restart{"assets/svg/restart.svg"};
inline constexpr SvgGenImage rightArrow{"assets/svg/right_arrow.svg"};
inline constexpr SvgGenImage search{"assets/svg/search.svg"};
inline constexpr SvgGenImage settingsSlider{"assets/svg/settings_slider.svg"};
// The one vector file named in camel case; `timer` is a separate drawing.
inline constexpr SvgGenImage sleepTimer{"assets/svg/sleepTimer.svg"};
inline constexpr SvgGenImage sliderAvailable{"assets/svg/slider_available.svg"};
// Mind the word order: settingsSlider is another file.
inline constexpr SvgGenImage sliderSettings{"assets/svg/slider_settings.svg"};
inline constexpr SvgGenImage smallArrowDown{"assets/svg/small_arrow_down.svg"};
inline constexpr SvgGenImage smallArrowUp{"assets/svg/small_arrow_up.svg"};
inline constexpr SvgGenImage stop{"assets/svg/stop.svg"};
inline constexpr SvgGenImage stopOutlined{"assets/svg/stop_outlined.svg"};
// The tab bar drawings follow file name order like the rest, which says nothing about the order of
// the tabs.
inline constexpr SvgGenImage tabBarFatigue{"assets/svg/tab_bar_fatigue.svg"};
inline constexpr SvgGenImage tabBarHome{"assets/svg/tab_bar_home.svg"};
inline constexpr SvgGenImage tabBarMonitoring{"assets/svg/tab_bar_monitoring.svg"};
inline constexpr SvgGenImage tabBarProductivity{"assets/svg/tab_bar_productivity.svg"};
inline constexpr SvgGenImage tabBarTraining{"assets/svg/tab_bar_training.svg"};
inline constexpr SvgGenImage timer{"assets/svg/timer.svg"};
inline constexpr SvgGenImage unfold{"assets/svg/unfold.svg"};
inline constexpr SvgGenImage user{"assets/svg/user.svg"};
inline constexpr SvgGenImage warning{"assets/svg/warning.svg"};
inline constexpr SvgGenImage xMarkFilled{"assets/svg/x_mark_filled.svg"};
inline constexpr SvgGenImage yellowPoint{"assets/svg/yellow_point.svg"};
}  // namespace svg

// Every file the catalogue names, the sounds and the tray icon included, as bundle paths
// ("assets/...").
QStringList catalogPaths();
}  // namespace Assets
