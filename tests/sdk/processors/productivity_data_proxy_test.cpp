/*
 * Drives the productivity proxy from the client's side: commands go in as messages, spectra and
 * alpha events are fired on the bus, and the tests check the replies, the session marks and the
 * recorded uploads. The fixture owns one proxy at a time and a test clock that moves 50 ms per
 * spectrum, so each expected moment can be given as an exact number of steps. Results need
 * commands 0 and 5 first, then a baseline calibration, after which values flow with every spectrum
 * and a 100-s window ends in one state. Later tests build on that path to check which states,
 * minute scores and session updates are uploaded, and when.
 */
#include "Source/Processors/productivity_data_proxy.h"

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "nfb_generated.h"
#include "processor_fixture.h"
#include "productivity_generated.h"

namespace kestrel::core::processor {
namespace {

namespace productivity_wire = transport::productivity;
using event::Event;
using network::RequestMethod;
using session::ActivityMarker;
using test::ChannelBands;
using test::Spectrum;
using transport::InterfaceID;
using Proxy = ProductivityDataProxy;
using test::Flags;
using test::PeakAt;

// Relative band values delta, theta, alpha, smr, beta: alpha 0.4, beta 0.2,
// theta 0.2, so fatigue 3 and concentration 0.5.
const ChannelBands kCalm{0.1, 0.2, 0.4, 0.1, 0.2};
using test::kAllArtifacts;
using test::kClean;
const std::string kAddress = "https://collector.test";
// Steps of 50 ms until the baselines are full: the 99th value, 0.3 s apart, and one more.
constexpr int kCalibrationSteps = 98 * 6 + 2;
// Steps of a 100-s state window, the last one past 100 s.
constexpr int kWindowSteps = 2001;

// Reduces messages to their command numbers in arrival order, so one comparison checks both
// content and order. The interface check inside means each such comparison also fails on a message
// sent for another interface.
std::vector<std::int32_t> Commands(const std::vector<session::test::ReceivedData>& sent) {
  std::vector<std::int32_t> commands;
  for (const auto& s : sent) {
    EXPECT_EQ(s.id, InterfaceID::Productivity);
    commands.push_back(s.command);
  }
  return commands;
}

class ProductivityProxyTest : public test::ProcessorTest {
 protected:
  ProductivityProxyTest() { Make(); }
  // The proxy has to be gone before the bus is settled, so that whatever its destruction sends is
  // handled while the base fixture still exists.
  ~ProductivityProxyTest() override {
    proxy_.reset();
    SettleBus();
  }

  void Make() {
    // The order matters: destroying a proxy can itself upload an end time and the remaining
    // scores, so the list is cleared after the reset and before the new proxy exists. Marks,
    // spectrum requests and band function requests of the session are not cleared here; a test
    // that loops over cases must allow for them.
    proxy_.reset();
    session_.uploads.clear();
    proxy_ = std::make_unique<Proxy>(session_, provider_, Queue());
    SettleBus();
  }

  std::vector<Sent> Request(std::int32_t command, zmq::message_t payload = {}) {
    // Send, deliver and collect form one unit. Replies are collected here so that they do not show
    // up in the result of the next step, which many tests require to be empty.
    ClientSends(InterfaceID::Productivity, command, std::move(payload));
    Deliver();
    return ClientReceives();
  }
  // Command 0 with that address (none: a table without it).
  std::vector<Sent> Initialize(const std::optional<std::string>& address = kAddress) {
    // A missing address leaves the field out of the table altogether, which is different from
    // writing an empty string.
    flatbuffers::FlatBufferBuilder table;
    table.Finish(address ? productivity_wire::CreateInitializeRequestDataDirect(table, address->c_str())
                         : productivity_wire::CreateInitializeRequestData(table));
    return Request(Proxy::kInitialize, transport::MakeTableFrame(table));
  }
  // An ASSERT in a helper leaves only the helper, not the calling test, so after a failure here
  // the test runs on and later checks may fail as a consequence.
  void Start() {
    ASSERT_EQ(Commands(Initialize()), std::vector<std::int32_t>{Proxy::kInitializeReply});
    ASSERT_TRUE(Request(Proxy::kStartBaselineCalibration).empty());
  }

  // One spectrum of two channels 50 ms after the previous; what the client receives.
  std::vector<Sent> Step(const ChannelBands& bands = kCalm, const Flags& flags = kClean) {
    // The clock moves before the spectrum is fired, so after a step the current time is still the
    // time of that spectrum. Tests rely on this when they compare message times and upload times
    // with the current time.
    AdvanceMs(50);
    auto psd = Spectrum({bands, bands});
    psd.artifacts = flags;
    Fire<Event::PSDReady>(std::move(psd));
    return ClientReceives();
  }

  // Steps until the first results come; returns their commands. Nothing may come before.
  std::vector<std::int32_t> Calibrate(int* steps = nullptr) {
    // The bound keeps a proxy that produces no results from hanging the test; 10,000 steps is far
    // above the 590 expected. The function returns a value, so ASSERT macros cannot be used in it;
    // it records the failure and returns an empty list, leaving the caller's step count untouched.
    for (int step = 1; step <= 10'000; ++step) {
      const auto sent = Step();
      if (!sent.empty()) {
        if (steps != nullptr) *steps = step;
        first_ = sent;
        return Commands(sent);
      }
    }
    ADD_FAILURE() << "the first calibration never ended";
    return {};
  }

  // Steps until an IndexesState comes (at most `limit`); returns the steps taken.
  int StepsUntilState(int limit, const std::function<Flags(int)>& flagsOf = nullptr) {
    // Steps count from 1, and flagsOf receives that number. A return of 0 means no state came
    // within the limit, so tests compare with 0 to show that nothing more is sent. Messages before
    // the state must be user states, which also catches baselines that are sent a second time.
    for (int step = 1; step <= limit; ++step) {
      const auto sent = Step(kCalm, flagsOf ? flagsOf(step) : kClean);
      for (const auto& s : sent) {
        if (s.command == Proxy::kIndexesState) {
          state_ = s;
          return step;
        }
        EXPECT_EQ(s.command, Proxy::kUserState);
      }
    }
    return 0;
  }

  std::vector<lumaro::test::FakeProcessorSession::Upload> UploadsTo(const std::string& path) const {
    std::vector<lumaro::test::FakeProcessorSession::Upload> found;
    for (const auto& upload : session_.uploads) {
      // The whole URL must match, including the final slash of the path. Uploads made with an
      // empty address are therefore not found here.
      if (upload.url == kAddress + "/" + path) found.push_back(upload);
    }
    return found;
  }

  // Both helpers use the id of the fake session, because the proxy ignores alpha events that carry
  // another id.
  void FireAlpha(float lower, float upper) { Fire<Event::IndividualAlphaReady>({session_.GetUUID(), lower, upper}); }
  void FireOutcome(nfb::IndividualNFBOutcome outcome) {
    Fire<Event::IndividualNFBReady>({session_.GetUUID(), outcome, {}});
  }

  std::unique_ptr<Proxy> proxy_;
  // The messages of the step that ended the calibration: the baselines first, then the first user
  // state. Kept as a member because the tables are read in place from the payload and must outlive
  // the pointers into it.
  std::vector<Sent> first_;
  // The last state found by StepsUntilState. It is left unchanged when that returns 0, so check
  // the return value before reading it.
  Sent state_{};
};

TEST_F(ProductivityProxyTest, ResultsStartOnlyOnceCommandsZeroAndFiveHaveBothCome) {
  const struct {
    const char* name;
    std::vector<std::int32_t> commands;
    bool results;
  } cases[] = {
      {"0 then 5", {0, 5}, true},
      {"5 then 0", {5, 0}, true},
      {"0 alone", {0}, false},
      {"5 alone", {5}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Make();
    // Make does not clear the marks, and without this the check that command 5 set a mark could
    // pass on one left by the previous case.
    session_.marks.clear();
    // Spectra that arrive before the commands must not count towards the baselines: the
    // calibration below still takes the full 590 steps after these 20.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(Step().empty());
    for (const auto command : c.commands) {
      if (command == Proxy::kInitialize) {
        const auto sent = Initialize();
        ASSERT_EQ(Commands(sent), std::vector<std::int32_t>{Proxy::kInitializeReply});
        const auto* reply = Read<transport::nfb::InitializeRepData>(sent[0]);
        ASSERT_NE(reply, nullptr);
        ASSERT_NE(reply->message(), nullptr);
        EXPECT_EQ(reply->message()->str(), "");
      } else {
        EXPECT_TRUE(Request(command).empty());
        ASSERT_FALSE(session_.marks.empty());
        EXPECT_EQ(session_.marks.back(), std::make_pair(utils::Now(), ActivityMarker::CalibrationBaseline));
      }
    }
    if (!c.results) {
      // Ten steps more than a full calibration takes, so silence here shows that the missing
      // command holds the results back, not that the baselines are still filling.
      for (int i = 0; i < kCalibrationSteps + 10; ++i) ASSERT_TRUE(Step().empty());
      continue;
    }
    int steps = 0;
    EXPECT_EQ(Calibrate(&steps), (std::vector<std::int32_t>{Proxy::kBaselineCalibrationFinished, Proxy::kUserState}));
    EXPECT_EQ(steps, kCalibrationSteps);
    // The baseline mark set by command 5 is ended in the very step that delivers the first
    // results.
    EXPECT_EQ(session_.marks.back(), std::make_pair(utils::Now(), ActivityMarker::None));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Commands(Step()), std::vector<std::int32_t>{Proxy::kUserState});
  }
  // The band formulas, trained, and spectra every 50 ms (once per command 0).
  EXPECT_EQ(session_.nfbFunctions.front(), nlohmann::json({"alpha", "beta", "theta"}));
  // The session keeps these requests across the cases, so the first entry belongs to the first
  // case.
  EXPECT_EQ(session_.psdRequests.front(), Proxy::kPSDPeriodMs);
}

TEST_F(ProductivityProxyTest, FirstCalibrationSkipsStepsWithEveryChannelInArtifactAndSendsTheBaselines) {
  Start();
  // Steps with all channels in artifact add nothing to the baselines. After 100 of them the
  // calibration still needs its full 590 steps.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(Step(kCalm, kAllArtifacts).empty());
  int steps = 0;
  ASSERT_EQ(Calibrate(&steps), (std::vector<std::int32_t>{Proxy::kBaselineCalibrationFinished, Proxy::kUserState}));
  EXPECT_EQ(steps, kCalibrationSteps);

  const auto* baselines = Read<productivity_wire::BaselineCalibrationFinished>(first_[0]);
  ASSERT_NE(baselines, nullptr);
  EXPECT_EQ(baselines->gravityBaseline(), 0.0F);  // no individual alpha yet
  // Every counted spectrum is the same, so each baseline equals the single value behind it. With
  // the calm bands, fatigue is (0.4 + 0.2) / 0.2 = 3, its reverse 1/3, and concentration 0.2 / 0.4
  // = 0.5.
  EXPECT_FLOAT_EQ(baselines->productivityBaseline(), 3.0F);
  EXPECT_FLOAT_EQ(baselines->fatigueBaseline(), 3.0F);
  EXPECT_FLOAT_EQ(baselines->reverseFatigueBaseline(), 1.0F / 3.0F);
  EXPECT_FLOAT_EQ(baselines->relaxationBaseline(), 2.0F);
  EXPECT_FLOAT_EQ(baselines->concentrationBaseline(), 0.5F);

  const auto* value = Read<productivity_wire::UserStateData>(first_[1]);
  ASSERT_NE(value, nullptr);
  // Ticks are 100 ns long, so dividing by 1e7 gives seconds.
  EXPECT_DOUBLE_EQ(value->time(), static_cast<double>(utils::ToTicks(utils::Now())) / 1e7);
  EXPECT_FLOAT_EQ(value->fatigue(), 3.0F);
  EXPECT_FLOAT_EQ(value->reverseFatigue(), 1.0F / 3.0F);
  EXPECT_EQ(value->alphaGravity(), 0.0F);
  EXPECT_FLOAT_EQ(value->relaxation(), 2.0F);
  EXPECT_FLOAT_EQ(value->concentration(), 0.5F);
  EXPECT_FLOAT_EQ(value->productivityInput(), 3.0F);
  EXPECT_FLOAT_EQ(value->alpha(), 0.4F);
  EXPECT_EQ(value->concentrationLevel(), 1);
  ASSERT_NE(value->artifacts(), nullptr);
  EXPECT_EQ(Flags(value->artifacts()->begin(), value->artifacts()->end()), kClean);
  // The reserved field keeps its default and is not written.
  EXPECT_FALSE(flatbuffers::GetRoot<flatbuffers::Table>(first_[1].payload.data())
                   ->CheckField(productivity_wire::UserStateData::VT_RESERVED));

  // An empty flag list still travels.
  const auto sent = Step(kCalm, {});
  ASSERT_EQ(sent.size(), 1U);
  ASSERT_NE(Read<productivity_wire::UserStateData>(sent[0])->artifacts(), nullptr);
  EXPECT_EQ(Read<productivity_wire::UserStateData>(sent[0])->artifacts()->size(), 0U);
}

TEST_F(ProductivityProxyTest, EachStateRequestGivesOneIndexesStateAbout130SecondsLater) {
  Start();
  Calibrate();
  // The first window started on the last calibration step, one before the first result.
  EXPECT_EQ(StepsUntilState(3000), kWindowSteps - 1);
  const auto* state = Read<productivity_wire::IndexesState>(state_);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->state(), 0);  // no individual peak: no state can be reached
  EXPECT_EQ(state->stressState(), 0);
  EXPECT_FLOAT_EQ(state->fatigueBaseline(), 3.0F);
  EXPECT_FLOAT_EQ(state->concentrationBaseline(), 0.5F);
  EXPECT_FALSE(state->artifacts());
  // The calibration gives one state and no further window starts by itself; another state needs a
  // request.
  EXPECT_EQ(StepsUntilState(200), 0);

  // The second round shows that a request works again after an earlier one has been answered.
  for (int request = 0; request < 2; ++request) {
    ASSERT_TRUE(Request(Proxy::kRequestState).empty());
    const auto start = utils::Now();
    // 30 s of baselines, then the 100-s window; values flow meanwhile, the baselines are not sent again.
    EXPECT_EQ(StepsUntilState(4000), kCalibrationSteps - 1 + kWindowSteps);
    // The window opens on step 589, the last one that fills the baselines, and ends 2001 steps
    // later: 589 + 2001 = 2590 steps of 50 ms, which is 129.5 s.
    EXPECT_EQ(utils::Now() - start, utils::SecondsToTicks(129.5));
    EXPECT_EQ(StepsUntilState(100), 0);
  }
  // State 0 is sent but not uploaded.
  EXPECT_TRUE(UploadsTo("sessions-states/add/").empty());
}

TEST_F(ProductivityProxyTest, StatesAreUploadedOnlyWhenNamedAndNotInArtifact) {
  const struct {
    const char* name;
    std::optional<float> iapf;
    int artifactEvery;  // every that many steps with all channels in artifact (0: never)
    std::int32_t state;
    bool artifacts;
    bool uploaded;
  } cases[] = {
      {"relaxation", 10.0F, 0, 2, false, true},
      {"relaxation in artifact", 10.0F, 3, 2, true, false},
      {"no individual peak", std::nullopt, 0, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new proxy for each case keeps the individual peak of one case from reaching the last one,
    // which needs to run without a peak.
    Make();
    if (c.iapf) FireOutcome(PeakAt(*c.iapf));
    FireAlpha(0.2F, 0.2F);  // gravity 1 during the calibration
    Start();
    Calibrate();
    // This must come after the calibration. Fired earlier, 1.5 would enter the gravity baseline,
    // which the check below expects to stay at 1, and the gravity would no longer stand out
    // against it.
    FireAlpha(0.2F, 0.3F);  // 1.5: above 1.4 times the median
    const int steps = StepsUntilState(
        3000, [&](int step) { return c.artifactEvery != 0 && step % c.artifactEvery == 0 ? kAllArtifacts : kClean; });
    // Artifact steps do not lengthen the window: the case with every third step in artifact ends
    // on the same step as the others, with its state still 2 but flagged.
    ASSERT_EQ(steps, kWindowSteps - 1);
    const auto* state = Read<productivity_wire::IndexesState>(state_);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->state(), c.state);
    EXPECT_EQ(state->artifacts(), c.artifacts);
    EXPECT_FLOAT_EQ(state->gravityBaseline(), 1.0F);
    const auto uploads = UploadsTo("sessions-states/add/");
    ASSERT_EQ(uploads.size(), c.uploaded ? 1U : 0U);
    if (c.uploaded) {
      EXPECT_EQ(uploads[0].type, RequestMethod::Post);
      EXPECT_EQ(uploads[0].label, "Upload states");
      const auto body = nlohmann::json::parse(uploads[0].body);
      EXPECT_EQ(body["states"], nlohmann::json({{"Relaxation", 1}}));
      EXPECT_EQ(body["externalSessionId"], session_.GetUUID());
      // The time of the last classified step, the one that ended the window.
      EXPECT_EQ(body["microTime"], utils::ToMicroseconds(utils::Now()));
      EXPECT_EQ(body["detectedAt"], productivity::FormatSecondTime(utils::Now()));
    }
  }
}

TEST_F(ProductivityProxyTest, ScoresOfClosedMinutesAreUploadedEvery300SecondsAndTheOpenMinuteWaits) {
  const ChannelBands strong{0.1, 0.2, 0.4, 0.1, 0.4};  // beta 0.4
  Start();
  Calibrate();  // the first result step starts both timers
  // Minutes close at the first step more than 60 s after the last close
  // (steps 1201, 2402, ...); the 300-s upload comes at step 6001 and the next at 12002.
  constexpr int kFirstUpload = 6001;
  // A step is 50 ms, so 300 s is passed at step 6001 (300.05 s), and the next interval counts from
  // there: 6001 + 6001 = 12002.
  constexpr int kSecondUpload = 12002;
  for (int step = 1; step <= kSecondUpload + 10; ++step) {
    // The minute open at the first upload (from step 4805) has beta 0.4 until then.
    const bool marked = step >= 4805 && step <= kFirstUpload;
    // The stronger beta marks one particular minute, so its scores can be recognised in the second
    // upload.
    Step(marked ? strong : kCalm);
    const auto scores = UploadsTo("sessions-nfbs/add/");
    // Checked at every step, not just at the end, so an upload that comes a single step early or
    // late fails with its step number.
    if (step < kFirstUpload) {
      ASSERT_TRUE(scores.empty()) << step;
    } else if (step < kSecondUpload) {
      ASSERT_EQ(scores.size(), 1U) << step;
    } else {
      ASSERT_EQ(scores.size(), 2U) << step;
    }
  }
  const auto scores = UploadsTo("sessions-nfbs/add/");
  const auto first = nlohmann::json::parse(scores[0].body)["scores"];
  const auto second = nlohmann::json::parse(scores[1].body)["scores"];
  EXPECT_EQ(scores[0].type, RequestMethod::Post);
  EXPECT_EQ(scores[0].label, "Upload productivity scores");
  // Minutes close at steps 1201, 2402, 3603 and 4804 before the first upload, which makes four.
  // Those closed at 6005, 7206, 8407, 9608 and 10809 make the five of the second.
  ASSERT_EQ(first.size(), 4U);
  ASSERT_EQ(second.size(), 5U);
  for (const auto& entry : first) {
    // Means of float sums over a minute.
    EXPECT_NEAR(entry["beta"].get<double>(), 0.2, 1e-4);
    EXPECT_NEAR(entry["theta"].get<double>(), 0.2, 1e-4);
    EXPECT_GE(entry["score"].get<std::int64_t>(), 0);
    EXPECT_LE(entry["score"].get<std::int64_t>(), 100);
    EXPECT_EQ(entry["externalUuid"].get<std::string>().size(), 36U);
  }
  // The minute that was open at the first upload went whole with the second.
  EXPECT_NEAR(second[0]["beta"].get<double>(), (1197 * 0.4 + 4 * 0.2) / 1201, 1e-4);
  // The marked minute runs from step 4805 to 6005: 1197 steps with beta 0.4 and 4 with 0.2, a mean
  // of about 0.3993. The minute after it is back at 0.2, so nothing carries over.
  EXPECT_NEAR(second[1]["beta"].get<double>(), 0.2, 1e-4);

  // At the end: the end time, then the one minute closed since (step 12010); the open one is dropped.
  Step();  // step 12013
  const auto end = utils::Now();
  // Destroying the proxy triggers the final uploads, so the count is taken just before to find
  // them by position: the end time first, then the scores.
  const auto before = session_.uploads.size();
  proxy_.reset();
  ASSERT_EQ(session_.uploads.size(), before + 2);
  const auto& endTime = session_.uploads[before];
  EXPECT_EQ(endTime.url, kAddress + "/sessions/update/");
  EXPECT_EQ(endTime.type, RequestMethod::Put);
  EXPECT_EQ(endTime.label, "Update session end time");
  EXPECT_EQ(endTime.body, productivity::EndTimeBody(session_.GetUUID(), end));
  const auto last = nlohmann::json::parse(session_.uploads[before + 1].body)["scores"];
  ASSERT_EQ(last.size(), 1U);
  // The last minute closed at step 12010 and the proxy ends at step 12013, hence three steps of
  // 50,000 microseconds earlier.
  EXPECT_EQ(last[0]["microTime"], utils::ToMicroseconds(end) - 3 * 50'000);
}

TEST_F(ProductivityProxyTest, CalibrationStatusIsUpdatedOnceTheSessionWasAdded) {
  FireOutcome(PeakAt(10.0F));  // before command 0: nothing to update
  EXPECT_TRUE(session_.uploads.empty());
  // The new proxy has not seen the outcome fired above, which is why the added session reports no
  // calibration result.
  Make();
  session_.startTime = utils::Now();
  Initialize();
  ASSERT_EQ(session_.uploads.size(), 1U);
  const auto& add = session_.uploads[0];
  EXPECT_EQ(add.url, kAddress + "/sessions/add/");
  EXPECT_EQ(add.type, RequestMethod::Post);
  EXPECT_EQ(add.label, "Add session");
  const auto body = nlohmann::json::parse(add.body);
  // Without an outcome this key is present with a null value, while the two frequency keys are
  // left out entirely.
  EXPECT_TRUE(body["isCalibrationSuccessful"].is_null());
  EXPECT_FALSE(body.contains("iaf"));
  EXPECT_FALSE(body.contains("iapf"));

  FireOutcome(PeakAt(10.0F));
  // A failure after a success is sent as an update of its own; outcomes are neither merged nor
  // dropped.
  FireOutcome(nfb::CalibrationFailReason::TooManyArtifacts);
  const auto updates = UploadsTo("sessions/update/");
  ASSERT_EQ(updates.size(), 2U);
  EXPECT_EQ(updates[0].type, RequestMethod::Put);
  EXPECT_EQ(updates[0].label, "Update calibration status");
  EXPECT_EQ(updates[0].body, productivity::CalibrationStatusBody(session_.GetUUID(), PeakAt(10.0F)));
  EXPECT_EQ(updates[1].body,
            productivity::CalibrationStatusBody(session_.GetUUID(), nfb::CalibrationFailReason::TooManyArtifacts));
}

TEST_F(ProductivityProxyTest, AddSessionCarriesTheStandardOffsetAndMilliseconds) {
  const char* previous = std::getenv("TZ");
  // The value is copied because the pointer from getenv may no longer be valid once setenv changes
  // the variable.
  const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
  // In this POSIX form the sign is reversed: CET-1 means one hour ahead of UTC. Summer time would
  // make it two, so a July date tells the standard offset +01:00 apart from the offset in force,
  // +02:00.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  // In July, when the zone keeps summer time.
  clock_.Set(utils::FromTicks(1'782'907'205LL * utils::kTicksPerSecond));
  // 50,000 ticks are 5 ms. The clock is set to the full second, so the .005 in the expected body
  // can come only from the session's start time.
  session_.startTime = utils::FromTicks(1'782'907'205LL * utils::kTicksPerSecond + 50'000);
  FireOutcome(PeakAt(10.25F));
  Initialize();
  // The zone is restored before the first assertion, since a failed ASSERT would leave the test
  // and pass the changed zone on to later tests in the process.
  if (saved) {
    setenv("TZ", saved->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  ASSERT_EQ(session_.uploads.size(), 1U);
  EXPECT_EQ(session_.uploads[0].body,
            R"({"externalSessionId":"00000000-0000-0000-0000-000000000007","iaf":9.75,"iapf":10.25,)"
            R"("isCalibrationSuccessful":true,"startTime":"2026-07-01T12:00:05.005Z","timezoneOffset":"+01:00"})");
}

TEST_F(ProductivityProxyTest, InitializeWithoutAddressMeansNoAddressAndAMalformedOneChangesNothing) {
  // Bytes that are no table: answered, nothing else.
  const std::string garbage = "\x05\x00\x00\x00not a table";
  auto sent = Request(Proxy::kInitialize, zmq::message_t(garbage.data(), garbage.size()));
  EXPECT_EQ(Commands(sent), std::vector<std::int32_t>{Proxy::kInitializeReply});
  EXPECT_TRUE(session_.psdRequests.empty());
  EXPECT_TRUE(session_.nfbFunctions.empty());
  EXPECT_TRUE(session_.uploads.empty());
  // Command 5 is accepted here but has no valid command 0 beside it, so no results follow. It
  // stays in effect: the valid command 0 further down is enough for the calibration to finish,
  // with no second command 5.
  EXPECT_TRUE(Request(Proxy::kStartBaselineCalibration).empty());
  for (int i = 0; i < kCalibrationSteps + 10; ++i) ASSERT_TRUE(Step().empty());

  // A table without the address: an empty one, which the session does not post to.
  sent = Initialize(std::nullopt);
  EXPECT_EQ(Commands(sent), std::vector<std::int32_t>{Proxy::kInitializeReply});
  EXPECT_EQ(session_.psdRequests, std::vector<std::int64_t>{Proxy::kPSDPeriodMs});
  ASSERT_EQ(session_.uploads.size(), 1U);
  // The URL is the address, a slash and the path, so an empty address leaves just the path with
  // its leading slash.
  EXPECT_EQ(session_.uploads[0].url, "/sessions/add/");
  FireOutcome(PeakAt(10.0F));  // the session counts as added
  ASSERT_EQ(session_.uploads.size(), 2U);
  EXPECT_EQ(session_.uploads[1].url, "/sessions/update/");
  int steps = 0;
  EXPECT_FALSE(Calibrate(&steps).empty());
}

TEST_F(ProductivityProxyTest, CommandSevenStartsTheAccumulatedFatigueAgain) {
  const ChannelBands focused{0.1, 0.1, 0.2, 0.0, 0.6};  // concentration 3
  Start();
  Calibrate();
  float accumulated = 0.0F;
  for (int i = 0; i < 10; ++i) {
    const auto sent = Step(focused);
    accumulated = Read<productivity_wire::UserStateData>(sent.back())->accumulatedFatigue();
  }
  // What one focused step adds. The bands give a concentration of 0.6 / 0.2 = 3, and ten equal
  // steps must add up to ten times this amount.
  const float one = ProductivityDataHandler::FatigueLevel(3.0F) * 10.0F / 6000.0F;
  EXPECT_NEAR(accumulated, 10 * one, 1e-6F);
  EXPECT_TRUE(Request(Proxy::kResetAccumulatedFatigue).empty());
  const auto sent = Step(focused);
  // After the reset a single step gives exactly one portion again, so the sum restarted from zero
  // instead of continuing at eleven.
  EXPECT_FLOAT_EQ(Read<productivity_wire::UserStateData>(sent.back())->accumulatedFatigue(), one);
}

TEST_F(ProductivityProxyTest, AlphaGravityIsTheUpperOverTheLowerPower) {
  // 0.3 / 0.2 gives 1.5 and 0.1 / 0.4 gives 0.25. A lower power of zero or below gives 0 instead
  // of an infinite or negative ratio.
  const struct {
    float lower;
    float upper;
    float gravity;
  } cases[] = {{0.2F, 0.3F, 1.5F}, {0.4F, 0.1F, 0.25F}, {0.0F, 0.3F, 0.0F}, {-0.1F, 0.3F, 0.0F}};
  for (const auto& c : cases) {
    FireAlpha(c.lower, c.upper);
    EXPECT_FLOAT_EQ(proxy_->GetAlphaGravity(), c.gravity);
  }
  // Events of another session do not reach it.
  Fire<Event::IndividualAlphaReady>({"another-session", 0.1F, 0.5F});
  // Had the foreign event been taken, the gravity would be 0.5 / 0.1 = 5; it keeps the 0 left by
  // the last case.
  EXPECT_FLOAT_EQ(proxy_->GetAlphaGravity(), 0.0F);
}

}  // namespace
}  // namespace kestrel::core::processor
