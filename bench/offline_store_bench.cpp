// The offline store under a realistic load: 100,000 records (25,000 of each entity, tokens
// sealed) of which 10,000 are pending. Targets: a durable put (WAL, synchronous FULL)
// median ≤ 10 ms; the four pending lists together ≤ 250 ms (heap held reported); key
// look-ups and the 48-hour window ≤ 2 ms.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <memory>

#include "app/objectbox/local_providers.h"
#include "app/objectbox/token_sealer.h"
#include "app/utils/instant.h"
#include "support/temp_dir.h"

namespace {

constexpr int kPerEntity = 25000;
// 25,000 / 2,500 gives a step of 10 in the fill, so these two should divide evenly: a step of zero
// would be a modulo by zero, and a remainder would shift the pending count.
constexpr int kPendingPerEntity = 2500;

// Members are destroyed in reverse order, so the providers go first, then this handle on the
// store, and last the directory that holds its database.
struct World {
  lumaro::test::TempDir dir;
  std::shared_ptr<objectbox::Store> store;
  std::unique_ptr<LocalSessionProvider> sessions;
  std::unique_ptr<LocalNfbProvider> nfbs;
  std::unique_ptr<LocalStateProvider> states;
  std::unique_ptr<LocalOtherRequestProvider> others;
  std::int64_t now = std::chrono::floor<std::chrono::milliseconds>(app::wallClockNow()).time_since_epoch().count();

  World() {
    store = objectbox::openStore(dir / "db", objectbox::makeTokenSealer(QByteArray(32, 'k')));
    sessions = std::make_unique<LocalSessionProvider>(store);
    nfbs = std::make_unique<LocalNfbProvider>(store);
    states = std::make_unique<LocalStateProvider>(store);
    others = std::make_unique<LocalOtherRequestProvider>(store);
    // One transaction spans all 100,000 puts, so the fill does not pay for a durable commit per
    // record.
    SQLite::Transaction fill(store->database());
    const QString body =
        QStringLiteral(R"({"externalSessionId":"%1","scores":[{"detectedAt":"2026-12-17 10:00:00",)"
                       R"("microTime":1,"score":55,"alpha1":0.1,"alpha2":0.2,"beta":0.3,"theta":0.4}]})");
    for (int i = 0; i < kPerEntity; ++i) {
      // True for i = 0, 10, 20 and so on up to 24,990, which marks 2,500 records of each entity
      // and spreads them through the tables.
      const bool pending = i % (kPerEntity / kPendingPerEntity) == 0;
      const QString sessionId = QStringLiteral("session-%1").arg(i);
      LocalSession s;
      s.externalSessionId = sessionId;
      s.startTime = QStringLiteral("2026-12-17T10:00:00");
      // The index makes each session's tokens distinct; the other request of the same index reuses
      // both.
      s.accessToken = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJpZCI6N30.signature-%1").arg(i);
      s.refreshToken = QStringLiteral("refresh-%1").arg(i);
      s.isUploaded = !pending;
      s.presentInDB = true;
      s.attemptsCount = i % 7;
      s.userId = i % 50;
      // Sessions start one minute apart going back from now, so i = 2,880 lies exactly 48 hours
      // back and most records fall outside that window. The 64-bit product would still hold if the
      // count grew past 35,791, where 32 bits overflow.
      s.startTimestamp = now - std::int64_t{i} * 60000;
      sessions->setSession(s);
      LocalNfb n;
      n.externalSessionId = sessionId;
      n.externalUuid = QStringLiteral("nfb-%1").arg(i);
      n.request = body.arg(sessionId);
      n.date = QStringLiteral("2026-12-17 10:%1:00").arg(i % 60, 2, 10, QLatin1Char('0'));
      n.isUploaded = !pending;
      nfbs->setNfb(n);
      LocalState st;
      st.externalSessionId = sessionId;
      st.externalUuid = QStringLiteral("state-%1").arg(i);
      st.type = i % 2 ? QStringLiteral("EMOTION") : QStringLiteral("COMMON");
      st.states = QStringLiteral(R"({"calm":12,"focus":40})");
      st.request = st.states;
      st.date = n.date;
      st.isUploaded = !pending;
      states->setState(st);
      LocalOtherRequest o;
      o.externalUuid = QStringLiteral("other-%1").arg(i);
      o.type = QStringLiteral("POST");
      o.path = QStringLiteral("/work-rest-cycles/add");
      o.request = QStringLiteral(R"({"externalUuid":"other-%1","restDuration":300})").arg(i);
      o.accessToken = s.accessToken;
      o.refreshToken = s.refreshToken;
      o.isUploaded = !pending;
      others->setOtherRequest(o);
    }
    // Without this the transaction's destructor rolls the whole fill back.
    fill.commit();
  }
};

// Built on the first call and shared by all the benchmarks here. Each calls it before its timed
// loop, so the fill is never measured.
World& world() {
  static World w;
  return w;
}

void DurablePut(benchmark::State& state) {
  auto& w = world();
  LocalNfb n;
  n.externalSessionId = QStringLiteral("session-1");
  n.request = QStringLiteral(R"({"externalSessionId":"session-1","scores":[]})");
  for (auto _ : state) {
    // Every timed put starts from id 0, whatever the previous one left in the record.
    n.id = 0;
    w.nfbs->setNfb(n);
  }
}
// The fixed count bounds the writes to the shared store at 200 per repetition; the reported median
// is taken over five repetition averages.
BENCHMARK(DurablePut)->Unit(benchmark::kMillisecond)->Iterations(200)->Repetitions(5)->ReportAggregatesOnly();

void FourPendingLists(benchmark::State& state) {
  auto& w = world();
  std::size_t held = 0;
  for (auto _ : state) {
    const auto before = mallinfo2().uordblks;
    auto a = w.sessions->getNotUploadedSession();
    auto b = w.nfbs->getNotUploadedNfbs();
    auto c = w.states->getNotUploadedStates();
    auto d = w.others->getNotUploadedOtherRequests();
    // Read while all four lists are alive, so it covers them together. They are freed at the end
    // of each iteration, within the timed loop, and the counter keeps the last iteration's figure.
    held = mallinfo2().uordblks - before;
    benchmark::DoNotOptimize(a.size() + b.size() + c.size() + d.size());
  }
  state.counters["heap_held_MiB"] = static_cast<double>(held) / (1024.0 * 1024.0);
}
BENCHMARK(FourPendingLists)->Unit(benchmark::kMillisecond);

void KeyLookups(benchmark::State& state) {
  auto& w = world();
  int i = 0;
  for (auto _ : state) {
    // Wraps from session-24999 to session-0, so the key always names a stored session.
    const QString sessionId = QStringLiteral("session-%1").arg(i++ % kPerEntity);
    benchmark::DoNotOptimize(w.sessions->getSessionByUuid(sessionId));
    benchmark::DoNotOptimize(w.nfbs->getSingleNfb(sessionId, QStringLiteral("nfb-1")));
    benchmark::DoNotOptimize(w.others->getSingleOtherRequest(QStringLiteral("other-1")));
  }
}
BENCHMARK(KeyLookups)->Unit(benchmark::kMillisecond);

void RecentWindow(benchmark::State& state) {
  auto& w = world();
  for (auto _ : state) benchmark::DoNotOptimize(w.sessions->getLastSessions(7));
}
BENCHMARK(RecentWindow)->Unit(benchmark::kMillisecond);

}  // namespace
