#pragma once

// CourseScreenBloc runs one training of the stress-resistance course: for a fixed time
// it compares the relaxation that the device session pushes in with a threshold made
// from the session's baseline and the previous training, steers a positive and a
// negative feedback sound from it, records one success flag and one chart point per
// 120 ms tick (on appScheduler()), stops early when the EEG stays poor and ends with a
// result percentage. One instance is shared by the device session and the course
// screens; a new run starts from the same instance and the same players (a released
// player plays again once it is given a new source). UI thread only.

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/state_holder.h"
#include "app/models/playlist/playlist.h"
#include "app/models/training/course.h"
#include "app/utils/audio_player.h"
#include "app/utils/file_cache.h"
#include "app/utils/instant.h"
#include "app/utils/limited_list.h"
#include "app/utils/stopwatch.h"

// The states of a course run. Every emitted state is a new object, so each one reaches
// the listeners.
namespace course_screen {

struct CourseScreenState {
  virtual ~CourseScreenState() = default;
  virtual QString name() const = 0;
};
struct InitState final : CourseScreenState {
  QString name() const override { return QStringLiteral("InitState"); }
};
// The end of every tick.
struct TimerCourseState final : CourseScreenState {
  QString name() const override { return QStringLiteral("TimerCourseState"); }
};
// The EEG stayed low too long; the run's ticks stop (the chart holder has a state of the
// same name: this is the course run's).
struct EegLowState final : CourseScreenState {
  QString name() const override { return QStringLiteral("EegLowState"); }
};
// The run's time is over; the result is ready.
struct CourseEnded final : CourseScreenState {
  QString name() const override { return QStringLiteral("CourseEnded"); }
};
// The device was lost during the run.
struct DeviceDisconnected final : CourseScreenState {
  QString name() const override { return QStringLiteral("DeviceDisconnected"); }
};

}  // namespace course_screen

using CourseScreenState = course_screen::CourseScreenState;

// One chart point: 1 when the smoothed relaxation was at or above the threshold.
struct Chart {
  int value = 0;
  app::Instant time{};
  bool operator==(const Chart&) const = default;
};

class CourseScreenBloc : public StateHolder<std::shared_ptr<const CourseScreenState>> {
 public:
  using PlayerMaker = std::function<std::unique_ptr<AudioPlayer>()>;

  static constexpr int kTickMs = 120;

  // The four players come from `makePlayer`; tracks that are not packaged are looked up
  // in `cache`.
  CourseScreenBloc(PlayerMaker makePlayer, std::shared_ptr<FileCache> cache);
  ~CourseScreenBloc() override;

  // Starts a run with the playlist's sounds (see the onboarding's set-up below).
  void startCourseStressResistance(const Playlist& playlist);
  // Stops the run and the sounds (the execution screen's close button).
  void stopCourseStage();
  // The device was lost: baseline 0, run and feedback sounds stopped and released.
  void deviceDisconnected();
  // Every artifacts report: true when it flags two channels.
  void eegLowValue(bool low);
  bool eegLow() const { return eegLow_; }
  // Every training relaxation value; never throws.
  void setRelaxValue(double value);
  void setTrainingRelaxBaseline(double baseline);

  // Set up by the onboarding screen before a run (with chartPoints emptied).
  std::optional<StressCourse> stressCourse;
  std::int64_t level = 0;
  double lastBaseline = 0;
  double lastTrainingRelaxationAvg = 0;
  QString courseUuid;
  QString trainingUuid;
  std::int64_t trainingDurationMs = 540000;

  // Read by the screens and the device session.
  std::int64_t remainingMs = 0;
  std::vector<bool> successes;
  double resultPercentage = 0;
  double trainingRelaxBaseline = 0;
  double previousRelaxAverage = 0;
  double relaxAverage = 0;  // the mean of relaxValues, refreshed on every tick
  bool isSuccessful = false;
  double threshold = 0;
  double negativeVolume = 0;
  double positiveVolume = 0;
  app::LimitedList<double> positiveVolumes{7};
  app::LimitedList<double> negativeVolumes{7};
  app::LimitedList<double> relaxValues{7};
  std::vector<Chart> chartPoints;
  std::vector<AudioSource> backgroundSources;
  std::vector<AudioSource> positiveSources;
  std::vector<AudioSource> negativeSources;
  double relaxSum = 0;
  std::int64_t relaxCount = 0;
  double trainingRelaxationAvg = 0;  // relaxSum / relaxCount at the end of the run
  std::int64_t eegLowStreak = 0;
  std::int64_t eegLowTotal = 0;

  AudioPlayer& artifactPlayer() { return *artifactPlayer_; }
  AudioPlayer& positivePlayer() { return *positivePlayer_; }
  AudioPlayer& negativePlayer() { return *negativePlayer_; }
  AudioPlayer& backgroundPlayer() { return *backgroundPlayer_; }
  bool isRunning() const { return timer_.active(); }

  // The run's threshold: 1.025 × the baseline on level 1, else the larger of that and
  // the previous training's average raised by 2.5 % per five levels minus the
  // baseline; a formula that is not a number leaves the default.
  static double courseThreshold(std::int64_t level, double baseline, double lastAverage);
  // The two feedback samples for a smoothed relaxation against a threshold: positive 0
  // at threshold − 0.2 to 1 at threshold + 0.5; negative 1 at threshold − 0.5 to 0 at
  // threshold + 0.2.
  static double positiveSample(double average, double threshold);
  static double negativeSample(double average, double threshold);

 protected:
  void onClose() override;

 private:
  void tick();
  void onCourseEnd();
  // Stops the stopwatch at zero, the ticks and the feedback and artifact sounds' volume.
  void haltRun();
  void publish(std::shared_ptr<const CourseScreenState> state) { emitState(std::move(state)); }

  PlayerMaker makePlayer_;
  std::shared_ptr<FileCache> cache_;
  std::unique_ptr<AudioPlayer> artifactPlayer_;
  std::unique_ptr<AudioPlayer> positivePlayer_;
  std::unique_ptr<AudioPlayer> negativePlayer_;
  std::unique_ptr<AudioPlayer> backgroundPlayer_;
  app::Stopwatch stopwatch_;
  Subscription timer_;
  bool eegLow_ = false;
};
