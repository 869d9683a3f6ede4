#pragma once

// The frame every quick-training results screen shares: a body over a footer with the
// one button "Ok", which starts over at the main screen on its trainings tab (so the
// results and the finished training's screens are gone). A frame that greets with the
// signal sound owns its player: after the first frame it plays the sound once at full
// volume, and it releases the player when it goes. UI thread only.

#include <QWidget>

#include <functional>
#include <memory>

class AudioPlayer;
class BciFooterButton;
class QVBoxLayout;

class TrainingResultsFrame : public QWidget {
  Q_OBJECT

 public:
  using PlayerMaker = std::function<std::unique_ptr<AudioPlayer>()>;

  struct Options {
    bool playsSignal = true;
    bool isLightFooter = false;
    PlayerMaker makePlayer = {};          // defaultPlayerMaker() when not given
    std::function<void()> beforeOk = {};  // runs on "Ok" before the main screen starts over
  };
  // The maker of the players of frames given none: the product's player (tests put a
  // silent one in its place).
  static PlayerMaker& defaultPlayerMaker();

  explicit TrainingResultsFrame(Options options, QWidget* parent = nullptr);
  ~TrainingResultsFrame() override;

  // Where the screen's content goes.
  QVBoxLayout* body() const { return body_; }
  AudioPlayer* player() const { return player_.get(); }
  BciFooterButton* footer() const { return footer_; }
  // "Ok".
  void onOk();

 private:
  std::unique_ptr<AudioPlayer> player_;
  std::function<void()> beforeOk_;
  QVBoxLayout* body_ = nullptr;
  BciFooterButton* footer_ = nullptr;
};
