// What the start-up finishing of interrupted sessions does with damaged,
// linked and foreign files in a session folder: each case ends, in bounded
// time, with a named result.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "Include/Utils/exception.h"
#include "Include/Utils/time.h"
#include "Source/Collector/session_recorder.h"
#include "Source/Session/activity_tracker.h"
#include "Source/Session/interrupted_sessions.h"
#include "Source/Utils/kestrel_description.h"
#include "sdk/session/log_capture.h"
#include "support/temp_dir.h"

namespace kestrel::session {
namespace {

namespace fs = std::filesystem;
using lumaro::test::ReadFileText;

// In microseconds, like the timestamps in the description and the recording, which both count from
// here.
constexpr std::int64_t kStartUs = 1'767'225'600'000'000;
// Serves as the folder name, as the id inside the description and as the one key the address
// lookup in uploads_ answers to.
constexpr const char* kUuid = "7f1c9a52-0c2e-11f1-8000-0000000000aa";
// Stands in the good marker and is also what the lookup in uploads_ returns, so a session whose
// marker is damaged can still be queued with this address.
constexpr const char* kKnownAddress = "https://collector.test";

// What a case plants in place of one of the session's files.
enum class Target { Marker, Description, Activity, Recording };

// How the case must end.
enum class Outcome {
  // The file is set aside, the session finished and queued from the folder.
  FinishedAndQueued,
  // A stray file in a session that ended normally: set aside, nothing else changes.
  LeftFinished,
};

// One row of the table: the file to replace, how to replace it, and the end to expect. The test
// removes the target before it calls plant, so plant finds the path free.
struct DamageCase {
  std::string name;
  Target target;
  // Plants the damage at `file`; `outside` is a folder beside the data folder.
  std::function<void(const fs::path& file, const fs::path& outside)> plant;
  Outcome outcome;
  // Searched for as a substring of the whole captured log, so a part of the message is enough.
  std::string reason;  // in the log line that names the damage
};

// The temporary stream is closed at the end of the statement, so the text is in the file before a
// caller resizes it or links to it.
void WriteText(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// Builds a marker that ParseSessionUploadMarker accepts. Callers vary the address to tell which
// marker was believed.
std::string ValidMarker(const std::string& address) {
  return nlohmann::json{{"platformAddress", address}, {"deviceType", 0}, {"firmware", "1.2"}, {"serialNumber", "S9"}}
      .dump();
}

// Each row differs from a good session in one file, so the logged reason can be tied to that
// damage. The static table is built on the first call and handed out by reference.
const std::vector<DamageCase>& Cases() {
  static const std::vector<DamageCase> cases = {
      {"MarkerFifo", Target::Marker, [](const fs::path& f, const fs::path&) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); },
       Outcome::FinishedAndQueued, "not a regular file"},
      {"MarkerLinkedElsewhere", Target::Marker,
       [](const fs::path& f, const fs::path& outside) {
         // The linked marker is valid on purpose: were the link followed, the session would be
         // queued with this other address and the comparison with kKnownAddress would fail.
         WriteText(outside / "marker.json", ValidMarker("https://elsewhere.test"));
         fs::create_symlink(outside / "marker.json", f);
       },
       Outcome::FinishedAndQueued, "a symbolic link"},
      {"MarkerLinkedToAFifo", Target::Marker,
       [](const fs::path& f, const fs::path& outside) {
         // Opening a FIFO for reading blocks until a writer appears, and none does here. Following
         // the link would therefore run into the time limit of FinishWithin.
         ASSERT_EQ(mkfifo((outside / "fifo").c_str(), 0600), 0);
         fs::create_symlink(outside / "fifo", f);
       },
       Outcome::FinishedAndQueued, "a symbolic link"},
      {"MarkerDanglingLink", Target::Marker,
       [](const fs::path& f, const fs::path& outside) { fs::create_symlink(outside / "gone.json", f); },
       Outcome::FinishedAndQueued, "a symbolic link"},
      {"MarkerHuge", Target::Marker,
       [](const fs::path& f, const fs::path&) {
         // 300 MB, sparse: a bound that reads it first would take seconds and the memory.
         WriteText(f, "{\"platformAddress\": \"https://");
         // Growing the file leaves a hole that takes up hardly any disk space, yet its reported
         // size is far above the 65536 in the expected message.
         fs::resize_file(f, 300'000'000);
       },
       Outcome::FinishedAndQueued, "more than 65536"},
      {"MarkerWrongTypes", Target::Marker,
       [](const fs::path& f, const fs::path&) {
         // The other members have the right types, so only the numeric address can be the cause.
         WriteText(f, R"({"platformAddress": 5, "deviceType": 0, "firmware": "1", "serialNumber": "2"})");
       },
       Outcome::FinishedAndQueued, "\"platformAddress\" is not a string"},
      {"MarkerDeviceTypeText", Target::Marker,
       [](const fs::path& f, const fs::path&) {
         // The number is quoted, which makes it a JSON string although its text reads as a valid
         // type.
         WriteText(f, R"({"platformAddress": "https://x.test", "deviceType": "0"})");
       },
       Outcome::FinishedAndQueued, "\"deviceType\" is not a device type number"},
      {"MarkerFolder", Target::Marker, [](const fs::path& f, const fs::path&) { fs::create_directory(f); },
       Outcome::FinishedAndQueued, "a folder"},
      {"MarkerGarbage", Target::Marker, [](const fs::path& f, const fs::path&) { WriteText(f, "\x89\x01garbage{"); },
       Outcome::FinishedAndQueued, "not JSON"},
      {"MarkerEmpty", Target::Marker, [](const fs::path& f, const fs::path&) { WriteText(f, ""); },
       Outcome::FinishedAndQueued, "empty"},
      {"MarkerArray", Target::Marker, [](const fs::path& f, const fs::path&) { WriteText(f, "[1, 2]"); },
       Outcome::FinishedAndQueued, "not a JSON object"},
      {"DescriptionFifo", Target::Description,
       [](const fs::path& f, const fs::path&) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }, Outcome::FinishedAndQueued,
       "not a regular file"},
      {"DescriptionLinkedToAFifo", Target::Description,
       [](const fs::path& f, const fs::path& outside) {
         ASSERT_EQ(mkfifo((outside / "fifo").c_str(), 0600), 0);
         fs::create_symlink(outside / "fifo", f);
       },
       Outcome::FinishedAndQueued, "a symbolic link"},
      {"DescriptionHuge", Target::Description,
       [](const fs::path& f, const fs::path&) {
         WriteText(f, "{");
         // The description has a larger bound than the marker, 4194304 bytes or 4 MiB; 300'000'000
         // exceeds it as well.
         fs::resize_file(f, 300'000'000);
       },
       Outcome::FinishedAndQueued, "more than 4194304"},
      {"ActivityLinkedOutside", Target::Activity,
       [](const fs::path& f, const fs::path& outside) {
         // The test compares this text afterwards, which would show a write that went through the
         // link.
         WriteText(outside / "notes.txt", "the user's own file");
         fs::create_symlink(outside / "notes.txt", f);
       },
       Outcome::FinishedAndQueued, "a symbolic link"},
      {"ActivityDanglingLinkOutside", Target::Activity,
       [](const fs::path& f, const fs::path& outside) { fs::create_symlink(outside / "made.json", f); },
       Outcome::FinishedAndQueued, "a symbolic link"},
      {"RecordingLinkedElsewhere", Target::Recording,
       [](const fs::path& f, const fs::path& outside) { fs::create_symlink(outside / "session_eeg.h5", f); },
       Outcome::FinishedAndQueued, "does not open (a symbolic link)"},
      {"StrayGarbageMarkerInAFinishedSession", Target::Marker,
       [](const fs::path& f, const fs::path&) { WriteText(f, "not json"); }, Outcome::LeftFinished, "not JSON"},
      {"StrayLinkedMarkerInAFinishedSession", Target::Marker,
       [](const fs::path& f, const fs::path& outside) {
         WriteText(outside / "marker.json", ValidMarker("https://elsewhere.test"));
         fs::create_symlink(outside / "marker.json", f);
       },
       Outcome::LeftFinished, "a symbolic link"},
  };
  return cases;
}

class DamagedSessionFilesFixture : public ::testing::Test {
 protected:
  // Runs once for each suite built on this fixture, the table's and the plain one, so both go
  // through the same static pointer in turn. The recorder works in a forked child because ending
  // that process is what leaves the file unclosed.
  static void SetUpTestSuite() {
    // One recording, made once by a process that ends without closing it
    // (as a kill leaves it), copied into every case's folder.
    recording_ = new lumaro::test::TempDir();
    const pid_t pid = fork();
    if (pid == 0) {
      utils::ManualClock clock(utils::FromMicroseconds(kStartUs));
      utils::ScopedClock installed(clock);
      utils::SessionRecorder recorder(recording_->path());
      recorder.Open(recording_->path(), {"O1", "O2", "T3", "T4"}, 0);
      for (int block = 0; block < 4; ++block) {
        // A block is 250 samples of four channels. At 4000 µs a sample it covers 250 * 4000 =
        // 1'000'000 µs, the one second the clock advances below.
        std::vector<std::vector<float>> samples(250, std::vector<float>{1, 2, 3, 4});
        std::vector<std::int64_t> times;
        for (int i = 0; i < 250; ++i) {
          // The index runs on across blocks, so times rise without a gap: block 1 starts at 250 *
          // 4000 = 1'000'000 µs, and the last sample, 3 * 250 + 249 = 999, lies at 3'996'000 µs.
          times.push_back(kStartUs + (block * 250 + i) * 4000);
        }
        clock.Advance(utils::SecondsToTicks(1.0));
        recorder.WriteEEG(samples, times);
      }
      // Leaves without running destructors, so the recorder never closes its file, and the child
      // does not go on to run the parent's tests.
      std::_Exit(0);
    }
    int status = 0;
    // The tests copy the recording, so the child must have ended before any of them starts.
    waitpid(pid, &status, 0);
  }
  static void TearDownTestSuite() {
    delete recording_;
    // Cleared so that the next suite's set-up starts from an empty pointer.
    recording_ = nullptr;
  }

  fs::path Sessions() const { return data_.path() / "Sessions"; }
  fs::path Folder() const { return Sessions() / kUuid; }

  // Lays out a session in one of two states. One that ended normally has an end time and an
  // activity file but no marker; an interrupted one has end time 0 and a marker but no activity
  // file. Cases then damage a single file of this layout.
  void PrepareSession(bool endedNormally) {
    fs::create_directories(Folder());
    fs::create_directories(outside_);
    const nlohmann::json description = {{"appInfo", {{"clientName", "tester"}}},
                                        {"deviceInfo", {{"deviceType", 0}}},
                                        {"kestrelInfo", {{"version", "1"}}},
                                        {"sessionInfo",
                                         {{"kestrelSessionId", kUuid},
                                          {"startUTCUnixTimestamp", kStartUs},
                                          {"endUTCUnixTimestamp", endedNormally ? kStartUs + 60'000'000 : 0}}}};
    WriteText(Folder() / "session.dat", description.dump(1));
    fs::copy_file(recording_->path() / "session_eeg.h5", Folder() / "session_eeg.h5");
    // Gives the linked recording a real target, so that case is about the link and not about a
    // missing file.
    fs::copy_file(recording_->path() / "session_eeg.h5", outside_ / "session_eeg.h5");
    if (endedNormally) {
      WriteText(Folder() / "user_activity.json", "[]");
    } else {
      WriteText(Folder() / kSessionUploadMarkerName, ValidMarker(kKnownAddress));
    }
  }

  // Maps a case's target to its path, using the same names PrepareSession writes. The return after
  // the switch is reached only by a value outside the enum.
  static fs::path TargetFile(const fs::path& folder, Target target) {
    switch (target) {
      case Target::Marker: return folder / kSessionUploadMarkerName;
      case Target::Description: return folder / "session.dat";
      case Target::Activity: return folder / "user_activity.json";
      case Target::Recording: return folder / "session_eeg.h5";
    }
    return {};
  }

  // Runs the finishing on a thread of its own; false when it did not end in time.
  bool FinishWithin(std::chrono::seconds limit) {
    // Shared with the thread, so the promise outlives this call when the wait gives up first.
    auto done = std::make_shared<std::promise<void>>();
    auto ended = done->get_future();
    std::thread([this, done] {
      // Written on the worker thread. The test may read finished_ once the future is ready,
      // because set_value comes after this assignment.
      finished_ = FinalizeInterruptedSessions(Sessions(), log_.logger(), uploads_);
      // Detached, because joining a thread stuck on a FIFO would hang the test instead of failing
      // it.
      done->set_value();
    }).detach();
    if (ended.wait_for(limit) != std::future_status::ready) {
      return false;  // the thread stays blocked; the case fails
    }
    return true;
  }

  lumaro::test::TempDir data_;
  // Sits beside Sessions in the same temporary folder. It is initialised from data_ and so has to
  // be declared after it.
  fs::path outside_ = data_.path() / "outside";
  lumaro::test::LogCapture log_;
  // Guards queued_ in the callback, which runs during the finishing. The tests read queued_
  // without it, after FinishWithin has returned true.
  std::mutex queuedMutex_;
  std::vector<InterruptedSession> queued_;
  // Stands in for the upload queue with two callbacks: the first looks up the address known for a
  // session, the second takes a finished session and reports it as accepted. The second uses
  // queuedMutex_ and queued_, which are declared before it.
  InterruptedSessionUploads uploads_{[](const std::string& uuid) -> std::optional<std::string> {
                                       // The queue knows where the session's first description went.
                                       return uuid == kUuid ? std::optional<std::string>(kKnownAddress) : std::nullopt;
                                     },
                                     [this](const InterruptedSession& session) {
                                       std::lock_guard lock(queuedMutex_);
                                       queued_.push_back(session);
                                       return true;
                                     }};
  std::vector<InterruptedSession> finished_;
  static lumaro::test::TempDir* recording_;
};

lumaro::test::TempDir* DamagedSessionFilesFixture::recording_ = nullptr;

// Adds the table parameter in a class of its own, so that the plain TEST_F cases below can use the
// fixture without one.
class DamagedSessionFiles : public DamagedSessionFilesFixture, public ::testing::WithParamInterface<DamageCase> {};

// Finds the copies the finishing renamed. For "session.dat" the name must start with
// "session.dat.damaged-", so session.dat itself does not count, and whatever follows the prefix is
// left open. Subfolders are not searched.
std::vector<fs::path> SetAsideFiles(const fs::path& folder, const std::string& name) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(name + ".damaged-")) {
      found.push_back(entry.path());
    }
  }
  return found;
}

// Prepares the session the outcome calls for, swaps one file for the damage, runs the finishing
// and checks log, folder and queue. The checks shared by all cases come first, then the short
// branch for a session that had already ended, then those for a finished one.
TEST_P(DamagedSessionFiles, EndsInItsNamedResult) {
  const auto& c = GetParam();
  const bool endedNormally = c.outcome == Outcome::LeftFinished;
  PrepareSession(endedNormally);
  const auto file = TargetFile(Folder(), c.target);
  // mkfifo and the symlink calls fail on a path that is taken. In a normally ended session there
  // is no marker yet, and remove then does nothing.
  fs::remove(file);
  c.plant(file, outside_);
  // (Read only where it is a file: a FIFO planted there would hold the test.)
  const auto descriptionBefore = endedNormally ? ReadFileText(Folder() / "session.dat") : std::string();

  ASSERT_TRUE(FinishWithin(std::chrono::seconds(60))) << "the finishing never ended";
  EXPECT_TRUE(log_.text().find(c.reason) != std::string::npos) << log_.text();
  // Nothing outside the session folder is read into an upload or written.
  EXPECT_FALSE(fs::exists(fs::symlink_status(outside_ / "made.json")));
  // Only the case that links the activity file to notes.txt creates it.
  if (fs::exists(outside_ / "notes.txt")) {
    EXPECT_EQ(ReadFileText(outside_ / "notes.txt"), "the user's own file");
  }

  if (c.outcome == Outcome::LeftFinished) {
    EXPECT_EQ(ReadFileText(Folder() / "session.dat"), descriptionBefore) << "no new end time, not interrupted";
    EXPECT_TRUE(queued_.empty());
    EXPECT_TRUE(finished_.empty());
    // Exactly one copy: the stray marker is kept under a new name, neither deleted nor set aside
    // twice.
    EXPECT_EQ(SetAsideFiles(Folder(), kSessionUploadMarkerName).size(), 1U);
    // symlink_status looks at the entry itself. Plain exists would follow a link and report a
    // dangling one as gone even while it was still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Folder() / kSessionUploadMarkerName)));
    return;
  }

  // Fatal on failure, since front() below needs an element.
  ASSERT_EQ(queued_.size(), 1U);
  const auto& session = queued_.front();
  EXPECT_EQ(session.marker.platformAddress, kKnownAddress) << "never the address of a file elsewhere";
  // Holds for each target: a good marker is gone after the finishing too, not just a damaged one.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Folder() / kSessionUploadMarkerName)));
  if (c.target == Target::Marker) {
    EXPECT_EQ(SetAsideFiles(Folder(), kSessionUploadMarkerName).size(), 1U);
  }
  if (c.target == Target::Description) {
    EXPECT_EQ(SetAsideFiles(Folder(), "session.dat").size(), 1U);
    // A description that could not be used is queued as empty, so there is no text to parse as in
    // the branch below.
    EXPECT_TRUE(session.description.empty());
  } else {
    const auto description = nlohmann::json::parse(ReadFileText(Folder() / "session.dat"));
    EXPECT_EQ(description["sessionInfo"]["interrupted"], true);
    // PrepareSession wrote 0 here, so a positive value shows that the finishing filled in an end
    // time.
    EXPECT_GT(description["sessionInfo"]["endUTCUnixTimestamp"].get<std::int64_t>(), 0);
    EXPECT_FALSE(session.description.empty());
  }
  if (c.target == Target::Recording) {
    EXPECT_FALSE(session.recordingReadable);
    // A recording that does not open gets the suffix ".unreadable" instead of ".damaged-". The
    // link itself is renamed, its target stays where it was.
    EXPECT_TRUE(fs::is_symlink(Folder() / "session_eeg.h5.unreadable"));
  } else {
    EXPECT_TRUE(session.recordingReadable) << "its recording is queued";
  }
  if (c.target == Target::Activity) {
    EXPECT_EQ(SetAsideFiles(Folder(), "user_activity.json").size(), 1U);
  }
  // An interrupted session is prepared without this file, so it must have been made by the
  // finishing, as a real file even where a link stood.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Folder() / "user_activity.json")));
  EXPECT_TRUE(nlohmann::json::parse(ReadFileText(Folder() / "user_activity.json")).is_array());

  // Finished once: a second start finds nothing to do.
  queued_.clear();
  // The second run sees the folder as the first one left it, with the marker gone and the damaged
  // file renamed.
  ASSERT_TRUE(FinishWithin(std::chrono::seconds(60)));
  EXPECT_TRUE(queued_.empty());
}

// The case names become test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, DamagedSessionFiles, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

// A running session holds its folder from its start, before its marker is
// written: the finishing leaves such a folder alone.
TEST_F(DamagedSessionFilesFixture, AFolderHeldByARunningSessionIsLeftAlone) {
  PrepareSession(false);
  // Leaves an end time of 0 and no marker, the state of a session that has just started.
  fs::remove(Folder() / kSessionUploadMarkerName);
  const auto before = ReadFileText(Folder() / "session.dat");
  const int held = open(Folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A shared lock is enough to keep out an exclusive one. flock belongs to the open file
  // description, so it also works against another open of the folder within this same process.
  ASSERT_EQ(flock(held, LOCK_SH), 0);
  ASSERT_TRUE(FinishWithin(std::chrono::seconds(60)));
  // Releases the lock, and so has to wait until the finishing is done.
  close(held);
  EXPECT_TRUE(queued_.empty());
  EXPECT_EQ(ReadFileText(Folder() / "session.dat"), before);
  // The finishing creates this file for an interrupted session, so its absence shows that the
  // folder was passed over.
  EXPECT_FALSE(fs::exists(Folder() / "user_activity.json"));
}

// A session folder that is itself a link is not a session of ours: nothing
// behind it is read, finished or queued, and the log names it once.
TEST_F(DamagedSessionFilesFixture, ASessionFolderThatIsALinkIsLeftAloneAndNamedOnce) {
  PrepareSession(false);
  // Shaped like a session id, so that the link and not an odd name is what sets this folder apart.
  const fs::path linked = Sessions() / "7f1c9a52-0c2e-11f1-8000-00000000000f";
  // Moves the interrupted session out whole, so that the link is the only way to it from Sessions.
  fs::rename(Folder(), outside_ / "session");
  fs::create_directory_symlink(outside_ / "session", linked);
  const auto before = ReadFileText(outside_ / "session" / "session.dat");
  ASSERT_TRUE(FinishWithin(std::chrono::seconds(60)));
  EXPECT_TRUE(queued_.empty());
  EXPECT_EQ(ReadFileText(outside_ / "session" / "session.dat"), before);
  // Finishing the session would have removed the marker.
  EXPECT_TRUE(fs::exists(outside_ / "session" / kSessionUploadMarkerName));
  EXPECT_EQ(log_.Count("Session folder " + linked.filename().string() + " is a symbolic link"), 1U) << log_.text();
}

// A session's own stop writes its activity file in place of whatever stands
// there, never through a link.
TEST(ActivityFile, IsWrittenInPlaceOfALinkNeverThroughIt) {
  lumaro::test::TempDir data;
  fs::create_directories(data / "session");
  fs::create_directories(data / "outside");
  // The target does not exist: opening the path for writing in the ordinary way would follow the
  // link and create made.json outside.
  fs::create_symlink(data / "outside" / "made.json", data / "session" / "user_activity.json");
  lumaro::test::LogCapture log;
  ActivityTracker tracker;
  WriteUserActivity(data / "session", utils::FromMicroseconds(kStartUs), tracker, log.logger());
  EXPECT_FALSE(fs::exists(fs::symlink_status(data / "outside" / "made.json")));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(data / "session" / "user_activity.json")));
  // The tracker is new and holds no activity, which is written as an empty array.
  EXPECT_EQ(ReadFileText(data / "session" / "user_activity.json"), "[]");
}

// The replay device reads a folder's description: a FIFO or a link there is
// refused at once, never waited on or followed.
TEST(SessionDescriptionFile, AFifoOrALinkIsRefusedAtOnce) {
  lumaro::test::TempDir data;
  fs::create_directories(data / "fifo");
  // Without a writer, a plain open for reading would block here, and the test would hang instead
  // of seeing an exception.
  ASSERT_EQ(mkfifo((data / "fifo" / "session.dat").c_str(), 0600), 0);
  EXPECT_THROW(utils::KestrelDescription(data / "fifo"), Exception);
  fs::create_directories(data / "link");
  // Well-formed JSON with the same four sections PrepareSession writes, so bad syntax cannot
  // explain the exception.
  WriteText(data / "elsewhere.dat", R"({"appInfo":{},"sessionInfo":{},"deviceInfo":{},"kestrelInfo":{}})");
  fs::create_symlink(data / "elsewhere.dat", data / "link" / "session.dat");
  EXPECT_THROW(utils::KestrelDescription(data / "link"), Exception);
}

// Checks the parser on text alone. What ValidMarker builds comes back field by field; a negative
// device type, a null string and an overlong address each give an empty result.
TEST(SessionUploadMarkerText, ReadsWhatTheSessionWritesAndRefusesOtherShapes) {
  const auto marker = ParseSessionUploadMarker(ValidMarker("https://c.test"));
  ASSERT_TRUE(marker);
  EXPECT_EQ(marker->platformAddress, "https://c.test");
  EXPECT_EQ(marker->firmware, "1.2");
  EXPECT_EQ(marker->serialNumber, "S9");
  EXPECT_FALSE(ParseSessionUploadMarker(R"({"deviceType": -1})"));
  EXPECT_FALSE(ParseSessionUploadMarker(R"({"serialNumber": null})"));
  // 8 + 5000 = 5008 characters, far below the 65536 limit on the marker file, so the address has
  // to be refused for its own length.
  const auto longAddress = nlohmann::json{{"platformAddress", "https://" + std::string(5000, 'a')}}.dump();
  EXPECT_FALSE(ParseSessionUploadMarker(longAddress));
}

}  // namespace
}  // namespace kestrel::session
