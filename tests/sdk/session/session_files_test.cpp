/*
 * Checks the two JSON files written into a session's folder. KestrelDescription reads session.dat
 * when constructed and writes it in Flush() or, if changes are pending, in its destructor.
 * ActivityTracker collects marks, which WriteUserActivity closes at an end time, turns into
 * user_activity.json and clears from the tracker. The tests work in temporary folders and compare
 * parsed JSON, and also the exact text where the layout matters.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "Include/Utils/exception.h"
#include "Source/Session/activity_tracker.h"
#include "Source/Utils/kestrel_description.h"
#include "support/temp_dir.h"

namespace kestrel {
namespace {

using lumaro::test::ReadFileText;

using lumaro::test::TempDir;
using session::ActivityMarker;
using session::ActivityTracker;
using utils::FromTicks;
using utils::KestrelDescription;

// The temporary stream is closed at the end of the statement, so the text is in the file on
// return. Binary mode keeps line ends unchanged on every platform.
void Write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(KestrelDescription, MissingOrEmptyFileGivesNullSections) {
  TempDir dir;
  {
    // The inner scope makes the destructor run before the check below that an untouched
    // description creates no file.
    KestrelDescription description(dir.path());
    EXPECT_TRUE(description.AppInfo().is_null());
    EXPECT_TRUE(description.KestrelInfo().is_null());
    EXPECT_TRUE(description.IsFlushed());
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "session.dat"));  // nothing to flush

  // A file of zero length counts as no file at all, rather than as broken JSON.
  Write(dir / "session.dat", "");
  KestrelDescription empty(dir.path());
  EXPECT_TRUE(empty.SessionInfo().is_null());
}

TEST(KestrelDescription, ReadingNeedsAllFourSectionsButNotExtra) {
  TempDir dir;
  Write(dir / "session.dat", R"({"appInfo":{},"sessionInfo":{},"deviceInfo":{}})");
  try {
    KestrelDescription description(dir.path());
    // FAIL returns from the test without throwing, so the handler below runs only for a real
    // refusal.
    FAIL() << "a missing section must be refused";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("One or many of description's key are missing: "), std::string::npos);
  }

  // All four sections are present and "extra" is not, which is enough; three of the sections may
  // even be empty objects.
  Write(dir / "session.dat", R"({"appInfo":{"a":1},"sessionInfo":{},"deviceInfo":{},"kestrelInfo":{"version":"v"}})");
  KestrelDescription description(dir.path());
  EXPECT_EQ(description.AppInfo()["a"], 1);
  EXPECT_EQ(description.KestrelInfo()["version"], "v");

  Write(dir / "session.dat", "{broken");
  // Text that is not JSON surfaces as the parser's own error type, unlike a missing section, which
  // gives Exception.
  EXPECT_THROW(KestrelDescription{dir.path()}, nlohmann::json::parse_error);
}

// What counts is emptiness, not truth: null, [] and {} are left out, while 0 and false are values
// and are written.
TEST(KestrelDescription, ExtraIsWrittenOnlyWhenItHoldsSomething) {
  const std::pair<nlohmann::json, bool> cases[] = {
      {nullptr, false},
      {nlohmann::json::array(), false},
      {nlohmann::json::object(), false},
      {{{"label", "run"}}, true},
      {nlohmann::json::array({1}), true},
      {"text", true},
      {0, true},
      {false, true},
  };
  for (const auto& [extra, written] : cases) {
    TempDir dir;
    {
      KestrelDescription description(dir.path());
      description.SetAppInfo({{"clientName", "unknown"}, {"processId", 7}});
      description.SetSessionInfo({{"endUTCUnixTimestamp", 0}});
      description.SetDeviceInfo({{"deviceType", 100}});
      description.SetKestrelInfo({{"version", "v1.5.0"}});
      description.SetExtra(extra);
      // Setting sections only changes memory; the file appears when the scope ends, which is why
      // it is read after the block.
      EXPECT_FALSE(description.IsFlushed());
    }  // flushed by the destructor
    const auto document = nlohmann::json::parse(ReadFileText(dir / "session.dat"));
    // Four sections are always counted, and "extra" makes the fifth when it is written.
    EXPECT_EQ(document.size(), written ? 5u : 4u) << extra.dump();
    EXPECT_EQ(document.contains("extra"), written) << extra.dump();
    EXPECT_EQ(document["appInfo"]["processId"], 7);
    KestrelDescription reread(dir.path());  // reads back whatever the extra was
    EXPECT_EQ(reread.DeviceInfo()["deviceType"], 100);
  }
}

// The sections and their keys are set out of order here, yet come out alphabetically, because
// nlohmann::json keeps object keys sorted. Sections that were never set are written as null, so
// that a later read finds all four keys; an unset extra is left out.
TEST(KestrelDescription, FileLayoutIsSortedOneSpaceIndentedWithoutTrailingNewline) {
  TempDir dir;
  KestrelDescription description(dir.path());
  description.SetSessionInfo({{"startUTCUnixTimestamp", 5}, {"kestrelSessionId", "u"}});
  description.SetAppInfo({{"operatingSystem", "Linux"}});
  description.Flush();
  EXPECT_TRUE(description.IsFlushed());
  EXPECT_EQ(ReadFileText(dir / "session.dat"),
            "{\n \"appInfo\": {\n  \"operatingSystem\": \"Linux\"\n },\n \"deviceInfo\": null,\n"
            " \"kestrelInfo\": null,\n \"sessionInfo\": {\n  \"kestrelSessionId\": \"u\",\n"
            "  \"startUTCUnixTimestamp\": 5\n }\n}");
}

TEST(KestrelDescription, FailedFlushIsReportedAndLeavesItUnflushed) {
  TempDir dir;
  // Flush does not create the folder, so opening the file fails.
  KestrelDescription description(dir / "no-such-folder");
  description.SetAppInfo({{"a", 1}});
  EXPECT_THROW(description.Flush(), Exception);
  EXPECT_FALSE(description.IsFlushed());
  // The destructor's flush fails too and must not escape.
}

// Marks at 100, 200 and 300 microseconds and an end at 400 give the intervals 100 to 200 and 300
// to 400. The stretches under None, 0 to 100 and 200 to 300, produce no entry.
TEST(ActivityTracker, IntervalsOfMarksAndArtifactsMakeTheActivityArray) {
  ActivityTracker tracker;
  // A tick is a tenth of a microsecond here: t(100) is 1000 ticks and appears in the file as 100.
  const auto t = [](std::int64_t us) { return FromTicks(us * 10); };
  EXPECT_EQ(tracker.Mark(t(100), ActivityMarker::Activity3), ActivityMarker::Activity3);
  tracker.Mark(t(150), ActivityMarker::Activity3);  // same mark: ignored
  tracker.Mark(t(200), ActivityMarker::None);
  tracker.Mark(t(300), ActivityMarker::CalibrationIapf);
  // Artifact times are cut to whole microseconds before they are compared: 4000 and 4009 ticks
  // both give 400, so the second is dropped, while 4010 gives 401 and stays.
  tracker.MarkArtifact(2, FromTicks(4000));
  tracker.MarkArtifact(2, FromTicks(4009));  // same microsecond: dropped
  tracker.MarkArtifact(2, FromTicks(4010));
  // This lies at 500 microseconds, after the end time of 400, and is still written: artifact marks
  // are not cut off at the end. Channel 0 is marked last but comes first in the file, which orders
  // channels by index.
  tracker.MarkArtifact(0, FromTicks(5000));
  EXPECT_EQ(tracker.GetCurrent(), ActivityMarker::CalibrationIapf);

  TempDir dir;
  auto logger = spdlog::logger("test");
  const auto transitions = session::WriteUserActivity(dir.path(), t(400), tracker, logger);
  // The five are None at 0, Activity3 at 100, None at 200, CalibrationIapf at 300 and None at 400.
  // The first and last are supplied by the tracker, and the repeated mark at 150 adds nothing.
  ASSERT_EQ(transitions.size(), 5u);
  EXPECT_EQ(transitions.front(), session::ActivityTransition(FromTicks(0), ActivityMarker::None));
  EXPECT_EQ(transitions.back(), session::ActivityTransition(t(400), ActivityMarker::None));
  // Writing the file also empties the tracker, so the same marks cannot be written a second time.
  EXPECT_TRUE(tracker.Transitions().empty());
  EXPECT_TRUE(tracker.ArtifactMarks().empty());

  const auto expected = nlohmann::json::parse(R"([
    {"activity": "3", "times": [{"start_time": 100, "end_time": 200}]},
    {"activity": "calibrationiapf", "times": [{"start_time": 300, "end_time": 400}]},
    {"activity": "artifacts", "channelIndex": 0, "times": [500]},
    {"activity": "artifacts", "channelIndex": 2, "times": [400, 401]}
  ])");
  const auto text = ReadFileText(dir / "user_activity.json");
  EXPECT_EQ(nlohmann::json::parse(text), expected);
  // Comparing the text as well pins the indent of two spaces and the absence of a trailing
  // newline.
  EXPECT_EQ(text, expected.dump(2));
}

TEST(ActivityTracker, UnchangedSessionWritesAnEmptyArrayAndUnwritableFileIsLogged) {
  ActivityTracker tracker;
  // With no marks the result must be an empty array, which is not equal to a JSON null.
  EXPECT_EQ(session::UserActivitiesToJson(tracker.Finish(FromTicks(10))), nlohmann::json::array());

  std::ostringstream out;
  spdlog::logger logger("test", std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
  ActivityTracker other;
  other.Mark(FromTicks(10), ActivityMarker::Activity1);
  TempDir dir;
  const auto transitions = session::WriteUserActivity(dir / "missing", FromTicks(20), other, logger);
  // The transitions None at 0, Activity1 at 10 and None at 20 are returned even though the file
  // could not be opened; that failure is only logged.
  EXPECT_EQ(transitions.size(), 3u);
  EXPECT_NE(out.str().find("File cannot be opened: user_activity.json"), std::string::npos);
}

}  // namespace
}  // namespace kestrel
