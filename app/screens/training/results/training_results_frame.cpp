/*
 * Lays out a stretching body above the footer button and ties the optional signal sound to the
 * frame's lifetime. The constructor makes the player and queues playback, and the destructor
 * releases the player. The button leads to onOk(), which runs the caller's hook before navigating.
 */
#include "app/screens/training/results/training_results_frame.h"

#include <QVBoxLayout>

#include "app/component_library/bci_footer_button.h"
#include "app/constants/sounds.h"
#include "app/generated/l10n.h"
#include "app/gui/router.h"
#include "app/screens/main/main_flow.h"
#include "app/utils/audio_player.h"

TrainingResultsFrame::PlayerMaker& TrainingResultsFrame::defaultPlayerMaker() {
  static PlayerMaker maker = makeAudioPlayer;
  return maker;
}

TrainingResultsFrame::TrainingResultsFrame(Options options, QWidget* parent)
    : QWidget(parent), beforeOk_(std::move(options.beforeOk)) {
  // Without playsSignal no maker runs and player_ stays null, which the playback step and the
  // destructor both check.
  if (options.playsSignal) player_ = options.makePlayer ? options.makePlayer() : defaultPlayerMaker()();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  body_ = new QVBoxLayout;
  body_->setContentsMargins(0, 0, 0, 0);
  body_->setSpacing(0);
  layout->addLayout(body_, 1);
  footer_ = new BciFooterButton(
      {.onPressed = [this] { onOk(); }, .text = S::ofOrCurrent(this).global_ok(), .isLight = options.isLightFooter},
      this);
  layout->addWidget(footer_);
  if (!player_) return;
  // After the first frame: the signal once, at full volume.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Queued with this frame as context, so Qt drops the call if the frame is destroyed first.
        player_->setVolume(1);
        player_->setSource(Images::audioSignal);
        player_->play();
      },
      Qt::QueuedConnection);
}

TrainingResultsFrame::~TrainingResultsFrame() {
  if (player_) player_->release();
}

void TrainingResultsFrame::onOk() {
  // Runs first, because the restart takes this screen away.
  if (beforeOk_) beforeOk_();
  main_flow::startWithMain(2);
}
