#pragma once

// QuickTrainingOnboardingScreen: one quick training before it runs: its picture, state
// line, title and description, and the buttons to its settings and to its start. It
// makes the soundtrack ready: the user's choice when it is downloaded or is the built-in
// default; otherwise, for a signed-in user, the default is stored as the choice, which
// makes the screen ready at the settings holder's next loaded state. The holders are
// looked up when the screen is first shown. UI thread only.

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "app/bloc/quick_training/quick_training_settings_bloc.h"
#include "app/models/playlist/playlist.h"
#include "app/models/training/quick_training.h"

class AuthCubit;
class OnboardingBackdrop;
class PlaylistCubit;
class QScrollArea;
class QStackedWidget;
class QuickTrainingOnboardingButtons;

// The onboarding picture of a kind ("assets/image/...").
QString quickTrainingOnboardingPicture(QuickTrainingType type);

class QuickTrainingOnboardingScreen : public QWidget {
  Q_OBJECT

 public:
  explicit QuickTrainingOnboardingScreen(QuickTraining training, QWidget* parent = nullptr);

  const QuickTraining& training() const { return training_; }
  const std::vector<Playlist>& candidates() const { return candidates_; }
  const std::optional<Playlist>& selected() const { return selected_; }
  const std::optional<Playlist>& defaultPlaylist() const { return default_; }
  bool isReady() const { return ready_; }
  // True only with a selected soundtrack and the ready flag.
  bool isStartReady() const { return selected_.has_value() && ready_; }
  bool isLoaded() const;
  double scrollFraction() const { return scrollFraction_; }
  QuickTrainingOnboardingButtons* buttons() const { return buttons_; }
  QString markdownText() const;

  // The buttons' actions.
  void onSettings();
  void onStart();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void initState();
  // Checks the soundtrack named in the settings; stores the default when needed.
  bool checkSelectedPlaylist(const std::optional<QString>& playlistName);
  void render();

  QuickTraining training_;
  std::shared_ptr<AuthCubit> authCubit_;
  std::shared_ptr<QuickTrainingSettingsBloc> settingsBloc_;
  std::shared_ptr<PlaylistCubit> playlistCubit_;
  bool initialised_ = false;
  double scrollFraction_ = 0;
  std::vector<Playlist> candidates_;
  std::optional<Playlist> selected_;
  std::optional<Playlist> default_;
  bool ready_ = false;
  bool buttonsReady_ = false;

  QStackedWidget* pages_ = nullptr;
  QWidget* progress_ = nullptr;
  QWidget* content_ = nullptr;
  OnboardingBackdrop* backdrop_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* markdown_ = nullptr;
  QWidget* buttonsSlot_ = nullptr;
  QuickTrainingOnboardingButtons* buttons_ = nullptr;
};
