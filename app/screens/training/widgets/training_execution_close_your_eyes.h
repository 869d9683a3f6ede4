#pragma once

// The block under a running training: "Close your eyes" and what will be heard, taken
// from the training's playlist in the user's onboarding language (the AuthCubit provided
// above the block; "en" without a code), from a built-in sound's own text, or from the
// caller's text. Backend texts are shown as plain text. UI thread only.

#include <QColor>
#include <QWidget>

#include <optional>

#include "app/models/playlist/playlist.h"

class LineLimitedLabel;
class QLabel;
class S;

// The description the block shows: the caller's text without a playlist (empty when
// none), the built-in sound's description for a playlist with one, else the playlist
// translation's description for `languageCode` ("en" when none), empty when missing.
QString closeYourEyesDescription(const std::optional<Playlist>& playlist, const std::optional<QString>& description,
                                 const std::optional<QString>& languageCode, const S& texts);

class TrainingExecutionCloseYourEyes : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    bool showTitle = true;
    std::optional<Playlist> playlist = {};
    std::optional<QString> description = {};
    std::optional<QColor> titleColor = {};
  };

  explicit TrainingExecutionCloseYourEyes(Options options, QWidget* parent = nullptr);

  // The description chosen, whole (the label may show it cut).
  QString shownDescription() const;
  bool titleShown() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();

  Options options_;
  QLabel* title_ = nullptr;
  LineLimitedLabel* description_ = nullptr;
};
