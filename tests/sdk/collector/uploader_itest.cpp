/*
 * Runs the uploader's delivery loops against a local fake collector over HTTPS, with a real queue
 * on disk and a clock the tests move by hand. UploadJson and UploadFile store requests; the
 * UploadPending calls start loops that pick them, send them and report outcomes to a callback on
 * another thread. A test waits for an outcome, moves the clock by the 25-second retry wait to
 * bring on the next look, then checks both what the collector received and what the rows say. The
 * uploader works on a queue it doesn't own, so it has to be destroyed before that queue.
 */
#include "Source/Collector/uploader.h"

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Include/Core/queue_clock.h"
#include "Include/Utils/exception.h"
#include "Source/Collector/upload_queue.h"
#include "Source/Utils/environment.h"
#include "support/fake_collector.h"
#include "support/temp_dir.h"

namespace kestrel::concurrency {
namespace {

using namespace std::chrono_literals;
using lumaro::test::FakeCollector;
using lumaro::test::TempDir;
using storage::SqlCondition;
using storage::SQLiteRepository;
using storage::UploadQueue;

// Distinctive enough to search for: the delivery test looks for this text in the log file and in
// stderr, where it must not appear.
constexpr const char* kToken = "tok-5ecret-7f3a";

// Outcomes handed to one loop's callback, in order.
class Results {
 public:
  // The callback keeps a pointer to this object, so the Results must outlive the loop it is given
  // to. The outcome is recorded before the optional throw, so a test sees it either way.
  UploadCallback Callback(bool throwAfterRecording = false) {
    return [this, throwAfterRecording](UploadResult r) {
      {
        // The inner block frees the mutex before the waiting test is woken and before anything is
        // thrown.
        std::lock_guard lock(mutex_);
        results_.push_back(std::move(r));
      }
      changed_.notify_all();
      if (throwAfterRecording) {
        throw std::runtime_error("callback failed");
      }
    };
  }
  // The next outcome; fails the test when none comes within the time-out.
  std::optional<UploadResult> Next(std::chrono::milliseconds timeout = 20s) {
    // Outcomes stay in the vector and taken_ marks how many were handed out: with three recorded
    // and two taken, the call returns index 2 at once. A time-out gives nullopt and leaves taken_
    // alone, so a later call can still collect the outcome.
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return results_.size() > taken_; })) {
      return std::nullopt;
    }
    return results_[taken_++];
  }
  // Counts the outcomes recorded so far, including those already taken by Next.
  std::size_t Count() const {
    std::lock_guard lock(mutex_);
    return results_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<UploadResult> results_;
  std::size_t taken_ = 0;
};

// Call this on a failed result, since it rethrows the stored exception to read its text. An
// exception not derived from std::exception passes through to the caller.
std::string ErrorText(const UploadResult& r) {
  try {
    std::rethrow_exception(r.error());
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Matches E and types derived from it; any other exception gives false.
template <class E>
bool ErrorIs(const UploadResult& r) {
  try {
    std::rethrow_exception(r.error());
  } catch (const E&) {
    return true;
  } catch (...) {
    return false;
  }
}

// The real queue behind a gate: a delivery loop's first pick holds the
// uploader's context until released, so that store tasks wait behind it.
class HeldQueue final : public storage::UploadQueueService {
 public:
  // Keeps a reference, so the real queue must outlive this wrapper.
  explicit HeldQueue(UploadQueue& inner) : inner_(inner) {}

  void BeginChain() override { inner_.BeginChain(); }
  std::string Enqueue(const std::string& url, const std::string& data, network::RequestMethod method,
                      storage::UploadDataType type) override {
    return inner_.Enqueue(url, data, method, type);
  }
  std::optional<storage::UploadQueueItem> GetNext(storage::UploadDataType type) override {
    {
      std::unique_lock lock(mutex_);
      // Announced before the wait begins, so WaitHeld returns once a loop has reached this point.
      // The flag stays set, and a late WaitHeld doesn't miss it.
      held_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_; });
    }
    return inner_.GetNext(type);
  }
  void RecordAttempt(const std::string& guid, storage::UploadDataType type, std::int32_t attempts) override {
    inner_.RecordAttempt(guid, type, attempts);
  }
  bool ConfirmUpload(const std::string& guid, storage::UploadDataType type, bool succeeded) override {
    return inner_.ConfirmUpload(guid, type, succeeded);
  }
  bool IsOpen() override { return inner_.IsOpen(); }
  bool EnqueueChain(const std::vector<storage::ChainRequest>& requests) override {
    return inner_.EnqueueChain(requests);
  }
  std::optional<std::string> FindUrl(const std::string& part) override { return inner_.FindUrl(part); }

  // Gives up after 20 seconds and returns false, so a loop that never picks fails the test instead
  // of hanging it.
  bool WaitHeld() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return held_; });
  }
  // Opens the gate for good: released_ isn't reset, so later picks pass straight through.
  void Release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

 private:
  UploadQueue& inner_;
  std::mutex mutex_;
  // Serves two waits, one for held_ and one for released_, which is why both sides use notify_all.
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
};

class UploaderTest : public testing::Test {
 protected:
  // clock is declared before install, so it exists by the time it is installed, and the
  // installation is in place before Build makes an uploader.
  UploaderTest() : install(clock) {}

  // Can be called again after Destroy: the same folder then plays a restart of the program. The
  // collector's CA file lets the client verify its HTTPS certificate.
  void Build() {
    queue = std::make_unique<UploadQueue>(dir.path(), false);
    uploader = std::make_unique<Uploader>(*queue, dir.path(), network::HttpClientOptions{collector.CaFile().string()});
    uploader->SetTokenProvider([] { return std::string(kToken); });
  }
  // The uploader goes first because its loops use the queue. Afterwards no delivery is under way
  // that could still change the rows.
  void Destroy() {
    uploader.reset();
    queue.reset();
  }

  // Moves the clock on by the loops' retry wait until the next outcome arrives.
  std::optional<UploadResult> AdvanceUntilNext(Results& results) {
    // One step of the clock may come before the loop has scheduled its next look and so be lost,
    // hence the repeated steps. 100 tries of 300 ms limit the wait to about 30 seconds of real
    // time.
    for (int i = 0; i < 100; ++i) {
      clock.Advance(25s);
      if (auto r = results.Next(300ms)) {
        return r;
      }
    }
    return std::nullopt;
  }

  storage::SqlRows Rows(const std::string& table, const std::vector<std::string>& columns) {
    SQLiteRepository peek(UploadQueue::kDatabaseName, dir.path());
    return peek.Select(table, columns, SqlCondition{"1 = 1 ORDER BY rowid", {}});
  }

  // Members are destroyed in reverse order: the uploader, then the queue, and after them the
  // results, folder, collector and clock that the loops may still use.
  event::ManualQueueClock clock;
  event::ScopedQueueClock install;
  FakeCollector collector;
  TempDir dir;
  Results json;
  Results files;
  std::unique_ptr<UploadQueue> queue;
  std::unique_ptr<Uploader> uploader;
};

TEST_F(UploaderTest, DeliversJsonAndFilesWithTheTokenAndConfirmsThem) {
  // Capturing starts before the uploader is built, so output from its construction is searched for
  // the token as well.
  testing::internal::CaptureStderr();
  utils::SetLogLevelOverride(spdlog::level::trace);
  Build();
  utils::ClearLogLevelOverride();
  queue->BeginChain();
  const auto file = dir / "session_eeg.h5";
  std::ofstream(file, std::ios::binary) << "HDF-bytes";

  uploader->UploadJson(collector.Url("/api/sessions/add/"), R"({"id":"s1"})", network::RequestMethod::Post, {});
  uploader->UploadFile(collector.Url("/storage/upload/s1?type=eeg"), file, {});
  uploader->UploadPendingJson(json.Callback());
  uploader->UploadPendingFiles(files.Callback());

  // The first test is for an outcome at all, the second for success; the value inside is the
  // collector's answer.
  const auto delivered = json.Next();
  ASSERT_TRUE(delivered && *delivered);
  EXPECT_EQ(**delivered, R"({"success": true})");
  clock.Advance(25s);  // the file loop looked first while the JSON request was still pending
  const auto sent = files.Next();
  ASSERT_TRUE(sent && *sent);

  // The JSON request came first and the file second, so the indexes below are in order of
  // delivery.
  const auto requests = collector.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/sessions/add/");
  EXPECT_EQ(requests[0].Header("Token"), kToken);
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].body, R"({"id":"s1"})");
  EXPECT_EQ(requests[1].Header("Token"), kToken);
  ASSERT_EQ(requests[1].parts.size(), 1u);
  EXPECT_EQ(requests[1].parts[0].name, "file");
  EXPECT_EQ(requests[1].parts[0].fileName, "session_eeg.h5");
  EXPECT_EQ(requests[1].parts[0].content, "HDF-bytes");

  Destroy();
  // Both left their chain's lists; the attempt counts are back to zero.
  EXPECT_THAT(Rows("sort_table", {"attemptCount", "sessionQueue", "uploadFileQueue"}),
              testing::ElementsAre(testing::ElementsAre("0", "", "")));
  std::ifstream log(dir / "Logs" / "Uploader.log");
  std::stringstream text;
  text << log.rdbuf();
  // Finding this line shows that the log was written and read, without which the search for the
  // token would pass on an empty text.
  EXPECT_THAT(text.str(), testing::HasSubstr("Upload JSON: url"));
  EXPECT_THAT(text.str(), testing::Not(testing::HasSubstr(kToken)));
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::Not(testing::HasSubstr(kToken)));
}

TEST_F(UploaderTest, FailuresStayQueuedAndAreRetriedEvery25Seconds) {
  Build();
  queue->BeginChain();
  // Seven bad answers, matching the seven entries of expected in order. The eighth request finds
  // the script used up and gets the collector's default success.
  collector.Script({{.drop = true},
                    {200, "<html><body>Bad gateway</body></html>"},
                    {200, R"({"success": null})"},
                    {200, R"({"success": false, "message": "rejected"})"},
                    {401, R"({"code": 401})"},
                    {200, R"({"code": 500, "statusCode": 401})"},
                    {500, R"({"code": 500})"}});
  uploader->UploadJson(collector.Url("/api/sessions-nfbs/add/"), "{}", network::RequestMethod::Post, {});
  uploader->UploadPendingJson(json.Callback(true));  // a throwing callback stops nothing

  // The expected texts show which errors carry the answer as received and which carry it written
  // out again: success false keeps its spaces, while null and code 500 lose them.
  struct Expected {
    std::function<bool(const UploadResult&)> check;
    const char* what;
  } expected[] = {
      {[](const UploadResult& r) { return ErrorText(r).starts_with("cpr error "); }, "transport error"},
      {[](const UploadResult& r) { return ErrorIs<nlohmann::json::parse_error>(r); }, "HTML page"},
      {[](const UploadResult& r) { return ErrorIs<Exception>(r) && ErrorText(r) == R"({"success":null})"; },
       "success null"},
      {[](const UploadResult& r) { return ErrorText(r) == R"({"success": false, "message": "rejected"})"; },
       "success false"},
      {[](const UploadResult& r) { return ErrorIs<detail::InvalidTokenError>(r); }, "code 401"},
      {[](const UploadResult& r) { return ErrorIs<detail::InvalidTokenError>(r); }, "statusCode 401"},
      {[](const UploadResult& r) { return ErrorText(r) == R"({"code":500})"; }, "code 500"},
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].what);
    // The first outcome comes without moving the clock. Each later one needs one step of 25
    // seconds, taken before the wait by the comma expression.
    const auto r = i == 0 ? json.Next() : (clock.Advance(25s), json.Next());
    ASSERT_TRUE(r);
    ASSERT_FALSE(*r);
    EXPECT_TRUE(expected[i].check(*r)) << ErrorText(*r);
    // One step of the clock brings exactly one send: a loop that retried faster would show more
    // requests here.
    EXPECT_EQ(collector.Requests().size(), i + 1);
    EXPECT_THAT(Rows("data_table", {"attemptCount"}),
                testing::ElementsAre(testing::ElementsAre(std::to_string(i + 1))));
  }
  clock.Advance(25s);
  const auto delivered = json.Next();
  ASSERT_TRUE(delivered && *delivered);
  // Seven failures and one delivery make eight requests.
  EXPECT_EQ(collector.Requests().size(), std::size(expected) + 1);
  Destroy();
  // Seven failed sends are left on the request and on its chain.
  EXPECT_THAT(Rows("data_table", {"attemptCount"}), testing::ElementsAre(testing::ElementsAre("7")));
  // Delivery takes the request off its chain's list but leaves its row in data_table, so its
  // attempts can still be read. The successful send leaves both counts at 7.
  EXPECT_THAT(Rows("sort_table", {"attemptCount", "sessionNfbsQueue"}),
              testing::ElementsAre(testing::ElementsAre("7", "")));
}

TEST_F(UploaderTest, QueuedRequestsSurviveARestartAndGoOnceANewChainBegins) {
  Build();
  queue->BeginChain();
  // One scripted failure leaves the request queued when the first uploader is destroyed.
  collector.Script({{200, R"({"success": false})"}});
  uploader->UploadJson(collector.Url("/api/sessions/update/"), R"({"k":1})", network::RequestMethod::Put, {});
  uploader->UploadPendingJson(json.Callback());
  const auto failed = json.Next();
  ASSERT_TRUE(failed && !*failed);
  Destroy();

  Results after;
  Build();
  queue->BeginChain();
  uploader->UploadPendingJson(after.Callback());
  // The new, empty chain has the turn at first, so several looks may pass before the older chain's
  // request is picked.
  const auto delivered = AdvanceUntilNext(after);
  ASSERT_TRUE(delivered && *delivered);
  const auto requests = collector.Requests();
  // One failed send and one delivery: the restart must neither lose the request nor send it twice.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "PUT");
  EXPECT_EQ(requests[1].body, R"({"k":1})");
  Destroy();
}

// Before anyone signs in, or after a sign-out, there is no token: nothing is sent and no
// attempt is spent (a request past its attempts is dropped), and the uploads go with the
// next token given.
TEST_F(UploaderTest, WithoutATokenNothingIsSentNorAnAttemptSpentUntilOneIsGiven) {
  struct Token {
    std::mutex mutex;
    std::condition_variable asked;
    std::string value;
    int asks = 0;
  };
  // Shared ownership, because the provider given to the uploader keeps its own copy and may be
  // called as long as the uploader lives.
  auto token = std::make_shared<Token>();
  // Compares with >=, so an ask made before this call counts and isn't waited for again.
  const auto waitForAsks = [&](int count, std::chrono::milliseconds limit) {
    std::unique_lock lock(token->mutex);
    return token->asked.wait_for(lock, limit, [&] { return token->asks >= count; });
  };
  // The loop asks for the token before it schedules its next look, so one step of the
  // clock taken at the ask may come before that look is due: step until it comes.
  const auto advanceUntilAsked = [&](int count) {
    for (int i = 0; i < 100; ++i) {
      clock.Advance(25s);
      if (waitForAsks(count, 300ms)) return true;
    }
    return false;
  };
  Build();
  // Replaces the provider set by Build before the loop starts, so the first ask already reaches
  // this one.
  uploader->SetTokenProvider([token] {
    std::lock_guard lock(token->mutex);
    ++token->asks;
    token->asked.notify_all();
    return token->value;
  });
  queue->BeginChain();
  uploader->UploadJson(collector.Url("/api/sessions/add/"), "{}", network::RequestMethod::Post, {});
  uploader->UploadPendingJson(json.Callback());
  ASSERT_TRUE(waitForAsks(1, 20s));
  ASSERT_TRUE(advanceUntilAsked(2)) << "the loop looks again after its wait";
  // Two looks without a token have passed and the count is still 0.
  EXPECT_THAT(Rows("data_table", {"attemptCount"}), testing::ElementsAre(testing::ElementsAre("0")));
  {
    std::lock_guard lock(token->mutex);
    token->value = "tok-of-the-next-user";
  }
  const auto delivered = AdvanceUntilNext(json);
  ASSERT_TRUE(delivered && *delivered);
  const auto requests = collector.Requests();
  // A single request in all shows that nothing was sent while the token was empty.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("Token"), "tok-of-the-next-user");
  Destroy();
}

TEST_F(UploaderTest, TheTokenGoesOnlyToHttpsAddresses) {
  Build();
  queue->BeginChain();
  // The error must be the refusal itself: a transport error would mean that a connection had been
  // tried first.
  uploader->UploadJson("http://127.0.0.1:1/api/sessions/add/", "{}", network::RequestMethod::Post, {});
  uploader->UploadPendingJson(json.Callback());
  const auto refused = json.Next();
  ASSERT_TRUE(refused && !*refused);
  EXPECT_EQ(ErrorText(*refused), "Upload refused, uploads need an https address");
  // A refused address costs an attempt, unlike a missing token, which costs none.
  EXPECT_THAT(Rows("data_table", {"attemptCount"}), testing::ElementsAre(testing::ElementsAre("1")));
  Destroy();
}

TEST_F(UploaderTest, DestroyingCancelsARunningTransferAndKeepsTheRequest) {
  Build();
  queue->BeginChain();
  // The collector takes the request but doesn't answer until Release, which leaves the transfer in
  // progress.
  collector.Script({{.hold = true}});
  uploader->UploadJson(collector.Url("/api/sessions/add/"), "{}", network::RequestMethod::Post, {});
  uploader->UploadPendingJson(json.Callback());
  ASSERT_TRUE(collector.WaitForHeld());
  // Comes before Release on purpose: a destructor that waited for the answer would block here.
  uploader.reset();  // returns although the collector has not answered
  collector.Release();
  // A cancelled transfer isn't reported to the callback as a failure.
  EXPECT_EQ(json.Count(), 0u);
  const auto chains = Rows("sort_table", {"sessionQueue"});
  ASSERT_EQ(chains.size(), 1u);
  // 1 + 36 characters: the request is still in its chain's list and can be sent after the next
  // start.
  EXPECT_EQ(chains[0][0].size(), 37u);  // ";" and the request's guid
  queue.reset();
}

TEST_F(UploaderTest, PeriodicJobRunsAtOnceThenEveryPeriodEvenWhenItThrows) {
  Build();
  std::mutex mutex;
  std::condition_variable ran;
  int runs = 0;
  // The period is in seconds. The job counts its run and wakes the test before it throws, so a run
  // is seen even though it ends in an exception.
  uploader->SchedulePeriodic(7200.0F, [&] {
    {
      std::lock_guard lock(mutex);
      ++runs;
    }
    ran.notify_all();
    throw std::runtime_error("clean-up failed");
  });
  auto waitRuns = [&](int n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    return ran.wait_for(lock, timeout, [&] { return runs >= n; });
  };
  ASSERT_TRUE(waitRuns(1, 20s));
  // The next run is due a period after the last one ended, which the clock
  // may pass before the worker has scheduled it: advance by periods until it runs.
  for (int n = 2; n <= 3; ++n) {
    bool next = false;
    // At most 50 steps of 200 ms, about 10 seconds of real time for each run.
    for (int i = 0; i < 50 && !next; ++i) {
      clock.Advance(7200s);
      next = waitRuns(n, 200ms);
    }
    ASSERT_TRUE(next) << "run " << n;
  }
  // The job refers to locals of this test, so the uploader must stop before they go out of scope.
  Destroy();
}

TEST_F(UploaderTest, RequestsHandedOverRightBeforeDestructionAreStoredAndSentAfterAReopen) {
  // Built by hand instead of with Build, because the gate has to sit between the uploader and the
  // queue.
  queue = std::make_unique<UploadQueue>(dir.path(), false);
  queue->BeginChain();
  HeldQueue held(*queue);
  uploader = std::make_unique<Uploader>(held, dir.path(), network::HttpClientOptions{collector.CaFile().string()});
  uploader->SetTokenProvider([] { return std::string(kToken); });
  uploader->UploadPendingJson(json.Callback());
  // From here a loop is stopped inside its pick, so the two uploads below are handed over but
  // can't be stored yet.
  ASSERT_TRUE(held.WaitHeld());
  // A session's last description and activity file, then the client leaves.
  const auto file = dir / "user_activity.json";
  std::ofstream(file) << "[]";
  uploader->UploadJson(collector.Url("/upload/s1/meta/"), R"({"final":true})", network::RequestMethod::Post, {});
  uploader->UploadFile(collector.Url("/storage/upload/s1?type=markdown"), file, {});
  held.Release();
  // Follows the release at once: the destructor must let the waiting store tasks finish before it
  // returns. It also ends the use of held, a local of this test.
  uploader.reset();
  // Both rows are there in the order of the calls. For a file the row holds its path, not its
  // content.
  EXPECT_THAT(Rows("data_table", {"data", "dataType"}),
              testing::ElementsAre(testing::ElementsAre(R"({"final":true})", "Json"),
                                   testing::ElementsAre(file.string(), "File")));
  queue.reset();

  // The second uploader works on the real queue without the gate, and has nothing but the file to
  // learn of the requests from.
  Build();
  queue->BeginChain();
  uploader->UploadPendingJson(json.Callback());
  const auto delivered = AdvanceUntilNext(json);
  ASSERT_TRUE(delivered && *delivered);
  EXPECT_EQ(collector.Requests().back().body, R"({"final":true})");
  Destroy();
}

}  // namespace
}  // namespace kestrel::concurrency
