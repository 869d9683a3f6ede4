#pragma once

// The page of one course: its picture, state line, title, the grid of its steps (one per
// training), its description and a bar with "Settings", the start button and "Back".
// It reads the course settings, the playlists, the signed-in user, the device session,
// the course run holder and the course holder provided above it once it is first shown.
// Each loaded course setting runs the soundtrack check (storing the built-in default
// when the chosen soundtrack cannot be used); "Start" hands the current step to the run
// holder, waits for the courses to reload and opens the run. UI thread only.

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/gui/asset_gen_image.h"
#include "app/models/playlist/playlist.h"
#include "app/models/training/course.h"
#include "app/screens/training/course/course_flow.h"
#include "app/screens/training/course/course_screen_kit.h"
#include "app/utils/audio_player.h"

class AuthCubit;
class BciButton;
class CourseCubit;
class CourseScreenBloc;
class CourseSettingsBloc;
class DeviceScreenBloc;
class OnboardingBackdrop;
class PlaylistCubit;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// One step square: a rounded box with a radial glow of the step's colour, its picture
// and, for a finished step of a course not completed, its focus percentage.
class TrainingBox : public QWidget {
  Q_OBJECT

 public:
  TrainingBox(StressCourse step, QWidget* parent = nullptr);

  const StressCourse& step() const { return step_; }
  QColor color() const;
  // The picture and the colour it is drawn in.
  SvgGenImage picture() const;
  QColor pictureColor() const;
  // The focus text under the picture, or empty.
  QString focusText() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return width; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  StressCourse step_;
};

// The steps in rows of five square boxes.
class CourseProgressGrid : public QWidget {
  Q_OBJECT

 public:
  explicit CourseProgressGrid(const std::vector<StressCourse>& steps, QWidget* parent = nullptr);
  std::vector<TrainingBox*> boxes() const;
};

// "Settings" and the start button side by side, "Back" under them.
class CourseOnboardingButtons : public QWidget {
  Q_OBJECT

 public:
  CourseOnboardingButtons(std::function<void()> onSettings, std::function<void()> onStart, QWidget* parent = nullptr);

  // Redraws the start button for the device, the baseline, the break and the soundtrack.
  void update(const BciCourse& course, bool hasDevice, double relaxBaseline, bool isCourseInBreak,
              bool isPlaylistReady);
  QString startText() const;
  bool isStartEnabled() const { return startEnabled_; }
  void pressStart();
  void pressSettings();
  void pressBack();

 private:
  std::function<void()> onSettings_;
  std::function<void()> onStart_;
  QWidget* startSlot_ = nullptr;
  BciButton* start_ = nullptr;
  bool startEnabled_ = false;
};

class CourseOnboardingScreen : public QWidget {
  Q_OBJECT

 public:
  explicit CourseOnboardingScreen(BciCourse course, CoursePlayerMaker makePlayer = {}, QWidget* parent = nullptr);
  ~CourseOnboardingScreen() override;

  const BciCourse& course() const { return _course; }
  const std::vector<StressCourse>& steps() const { return steps_; }
  std::optional<int> selectedStepIndex() const { return selectedStepIndex_; }
  bool isCourseInBreak() const { return isCourseInBreak_; }
  bool isPlaylistReady() const { return isPlaylistReady_; }
  const std::optional<Playlist>& selectedPlaylist() const { return selectedPlaylist_; }
  const std::vector<Playlist>& playlists() const { return playlists_; }
  double shadowOpacity() const { return shadowOpacity_; }
  // True while the page waits for the course settings.
  bool isLoading() const;
  CourseOnboardingButtons* buttons() const { return buttons_; }
  // The grid, or none when the course's status at opening shows none.
  CourseProgressGrid* grid() const { return grid_; }
  QString shownTitle() const;

  // The start button's action: hands the step at the selected index to the run holder,
  // reloads the courses and then opens the run.
  void onStartCourse();
  void onSettings();

 protected:
  bool event(QEvent* event) override;

 private:
  void initState();
  void buildSteps();
  void checkIsCourseAvailable(const BciCourse& course);
  bool checkIsSelectedPlaylistDownloaded(const QString& playlistName);
  void onSettingsLoaded(const std::optional<QString>& playlistName);
  void renderPage();
  void renderButtons();
  void onScroll(int offset);
  bool deviceReady() const;

  BciCourse givenCourse_;
  BciCourse _course;
  CoursePlayerMaker makePlayer_;
  std::vector<StressCourse> steps_;
  std::optional<int> selectedStepIndex_;
  double shadowOpacity_ = 0;
  bool isCourseInBreak_ = false;
  std::optional<api::CourseStatus> courseStatus_;
  std::vector<Playlist> playlists_;
  std::optional<Playlist> selectedPlaylist_;
  bool isPlaylistReady_ = false;
  bool initialised_ = false;

  std::shared_ptr<CourseSettingsBloc> _courseSettingsBloc;
  std::shared_ptr<AuthCubit> _authCubit;
  std::shared_ptr<PlaylistCubit> _playlistCubit;
  std::shared_ptr<DeviceScreenBloc> device_;
  std::shared_ptr<CourseScreenBloc> run_;
  std::shared_ptr<CourseCubit> courses_;

  course_kit::LoadingPages pages_;
  QWidget* page_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  OnboardingBackdrop* backdrop_ = nullptr;
  QVBoxLayout* gridSlot_ = nullptr;
  CourseProgressGrid* grid_ = nullptr;
  QLabel* title_ = nullptr;
  CourseOnboardingButtons* buttons_ = nullptr;
};
