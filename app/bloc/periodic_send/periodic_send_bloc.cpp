/*
 * Re-sends what the local repositories still hold, in passes that never overlap. A start event
 * arms a timer, the timer runs a Pass, and the end of the pass adds the next start event, so the
 * delay counts from the end of one pass to the start of the next. Within a pass the stages
 * nextSession, nextNfb, nextState and nextOther follow each other, each taking one record, sending
 * it and going on from the callback. The bloc and its passes share an alive flag, which is checked
 * before a late callback touches the bloc.
 */
#include "app/bloc/periodic_send/periodic_send_bloc.h"

#include <functional>
#include <vector>

#include "app/api/http/http_client.h"
#include "app/api/interceptors/request_marks.h"
#include "app/api/interceptors/token_interceptor.h"
#include "app/api/service/base_api_service.h"
#include "app/api/service/token_service.h"
#include "app/bloc/periodic_send/interrupted_session_records.h"
#include "app/di/service_container.h"
#include "app/models/network/session_records.h"
#include "app/objectbox/local_repositories.h"
#include "app/utils/scheduler.h"
#include "my_logger/my_logger.h"

namespace {

void logError(const QString& message) {
  my_logger::MyLogger::log(QStringLiteral("PeriodicSendBloc"), my_logger::DataLogType::DATABASE, std::nullopt, message,
                           my_logger::LogLevel::WARNING);
}

using Done = std::function<void()>;
using Send = std::function<void(api::ApiCallback<api::DefaultResponse>)>;

// Only an error that carries an HTTP failure can count as an authentication failure; a time-out or
// an error without one is an ordinary failed send.
bool authenticationFailed(const api::ApiResult<api::DefaultResponse>& result) {
  return !result && result.error().http && api::isAuthenticationFailure(*result.error().http);
}

// The first score's "externalUuid" of an NFB upload's body.
std::optional<QString> firstScoreUuid(const api::RequestOptions& options) {
  // A body without this shape gives nullopt, which equals no record's uuid, so nextNfb does not
  // take such a request for the record it is about to send.
  if (!options.data || !options.data->is_object()) return std::nullopt;
  const auto scores = options.data->find("scores");
  if (scores == options.data->end() || !scores->is_array() || scores->empty() || !scores->front().is_object())
    return std::nullopt;
  const auto uuid = scores->front().find("externalUuid");
  if (uuid == scores->front().end() || !uuid->is_string()) return std::nullopt;
  return QString::fromStdString(uuid->get<std::string>());
}

}  // namespace

// One pass: the stages run one record at a time; each step continues with the next
// once the send has answered or timed out.
class PeriodicSendBloc::Pass : public std::enable_shared_from_this<Pass> {
 public:
  Pass(PeriodicSendBloc& bloc, std::shared_ptr<bool> alive, Done finished)
      : bloc_(bloc), alive_(std::move(alive)), finished_(std::move(finished)) {}

  // The pass must already be owned by a shared_ptr, because send calls shared_from_this. The token
  // service and the HTTP client are optional: without the first no record is held back for its
  // owner, without the second no request counts as under way. The lookups before the guard may
  // throw to runPass, which then arms the next pass itself.
  void run() {
    auto& c = bloc_.container_;
    api_ = c.get<BaseApiService>();
    if (c.isRegistered<api::TokenService>()) tokens_ = c.get<api::TokenService>();
    if (c.isRegistered<api::HttpClient>()) client_ = c.get<api::HttpClient>();
    sessions_ = c.get<LocalSessionRepository>();
    guard([&] {
      // Runs before the pending list is read, so that sessions closed here go out in this same
      // pass.
      if (!bloc_.librarySessions_.empty()) closeInterruptedSessionRecords(*sessions_, bloc_.librarySessions_);
      sessionList_ = sessions_->getNotUploadedSession();
      nextSession();
    });
  }

 private:
  // Runs a step; an error outside the guarded sends ends the pass (logged).
  void guard(const std::function<void()>& step) {
    try {
      step();
    } catch (const std::exception& error) {
      logError(QStringLiteral("A pass of the re-send ended: %1").arg(QString::fromUtf8(error.what())));
      finish();
    }
  }
  void finish() {
    // Emptying finished_ first makes a second finish do nothing, so the bloc is told once per
    // pass.
    if (auto done = std::exchange(finished_, {})) done();
  }
  // Sends once; `then` runs after the answer, a failure or the time-out, whichever first.
  // A send refused for its authentication does not count against the record: the
  // `uncount` step puts its attempt count back.
  void send(const Send& request, Done then, Done uncount = {}) {
    // Shared by the answer and the time-out, so that whichever comes second finds it set and does
    // nothing. Without it a late answer would move the pass on twice.
    auto answered = std::make_shared<bool>(false);
    // The callbacks keep the pass alive: once runPass has returned, nothing else owns it.
    auto self = shared_from_this();
    auto proceed = [self, answered, then, uncount](bool authFailed) {
      // The alive flag must be read before the steps run, since they use bloc_, a reference that
      // is dead once the bloc is destroyed.
      if (std::exchange(*answered, true) || !*self->alive_) return;
      self->timeout_.cancel();
      // The count is put back before the next step, which may already start another send.
      if (authFailed && uncount) self->guard(uncount);
      self->guard(then);
    };
    // Armed before the request goes out, because the request may answer at once. That answer
    // cancels this timer and may start the next send, whose own timer a later assignment here
    // would replace.
    timeout_ = appScheduler().callAfter(PeriodicSendBloc::kSendTimeout, [proceed] { proceed(false); });
    // The stored text of NFB scores and states is parsed inside `request`, so a broken body throws
    // here and the pass goes on to the next record.
    try {
      request([proceed](api::ApiResult<api::DefaultResponse> result) { proceed(authenticationFailed(result)); });
    } catch (const std::exception&) {
      proceed(false);  // a send that cannot be built counts as failed
    }
  }
  // True when the signed-in user may send an upload of `owner`; another user's uploads,
  // and every upload while nobody is signed in, wait (they are neither sent nor deleted).
  bool mayGo(std::int64_t owner) { return !tokens_ || tokens_->isSignedInUsers(owner); }
  bool sessionMayGo(const QString& externalSessionId) {
    // Scores and states are checked through their session: the token service names the session's
    // owner.
    return !tokens_ || tokens_->isSignedInUsers(tokens_->ownerOfSession(externalSessionId));
  }
  // True when a request of `path` whose body matches is on the wire now (the device
  // session's own send, slow to answer): its record is not sent a second time meanwhile;
  // that request marks it delivered, or leaves it for the next pass.
  bool onTheWire(const std::function<bool(const api::RequestOptions&)>& sameRecord) const {
    if (!client_) return false;
    for (const auto& request : client_->requestsInFlight())
      if (sameRecord(request)) return true;
    return false;
  }
  bool sessionOnTheWire(const QString& externalSessionId) const {
    return onTheWire([&](const api::RequestOptions& r) {
      // A session record goes out by either path, so a request on one of them also holds back a
      // send on the other.
      return (r.path == QLatin1String("/sessions/add") || r.path == QLatin1String("/sessions/update")) &&
             api::bodyText(r, "externalSessionId") == externalSessionId;
    });
  }
  // True only for a session that is stored and marked present on the backend. It reads the store
  // afresh, so a session marked during this pass already lets its scores and states go.
  bool known(const QString& externalSessionId) {
    const auto session = sessions_->getSessionByUuid(externalSessionId);
    return session && session->presentInDB.value_or(false);
  }

  void nextSession() {
    // index_ is shared by all four stages and must return to 0 before the next list is walked.
    // That list is read only now, after the session stage, so it reflects what that stage changed
    // or deleted.
    if (index_ >= sessionList_.size()) {
      index_ = 0;
      nfbs_ = bloc_.container_.get<LocalNfbRepository>();
      nfbList_ = nfbs_->getNotUploadedNfbs();
      return nextNfb();
    }
    // The index moves on before anything else, so a record is tried at most once per pass,
    // whatever its send brings. The copy is what the callbacks below keep.
    const LocalSession record = sessionList_[index_++];
    if (tokens_ && !mayGo(tokens_->ownerOf(record))) return nextSession();
    // With the limit at 120, a record at 120 still goes out and one at 121 is deleted. The owner
    // check stands before this, so another user's records are not deleted.
    if (record.attemptsCount > kMaxAttempts) {
      sessions_->deleteSession(record.id);
      removeLinkedRecords(record.externalSessionId);
      return nextSession();  // delivery ends with the deletion
    }
    if (sessionOnTheWire(record.externalSessionId)) return nextSession();
    api::DbSession body;
    body.externalSessionId = record.externalSessionId;
    body.rateUuid = record.rateUuid;
    body.iaf = record.iaf;
    body.iapf = record.iapf;
    body.startTime = record.startTime;
    body.endTime = record.endTime;
    body.timezoneOffset = record.timezoneOffset;
    body.isCalibrationSuccessful = record.isCalibrationSuccessful;
    body.ssoDeviceId = record.ssoDeviceId;
    // An unset flag counts as not present, so such a session is added rather than updated.
    const bool update = record.presentInDB.value_or(false);
    send(
        [api = api_, body, update](auto done) {
          update ? api->updateSession(body, std::move(done)) : api->postSession(body, std::move(done));
        },
        [this, record] {
          // Read again because the acceptance is marked in the store while the request runs, not
          // in this copy. A session sent without an end does not call sessionClosed_, even when
          // accepted.
          const auto stored = sessions_->getSessionByUuid(record.externalSessionId);
          const bool closed = record.endTime && !record.endTime->isEmpty() && stored && stored->isUploaded;
          if (closed && bloc_.sessionClosed_) bloc_.sessionClosed_();
          nextSession();
        },
        [this, record] {
          // Only the count is put back, on a freshly read record, so other changes made during the
          // send are kept. For example, a record listed with 7 attempts and raised to 8 by a send
          // refused for its authentication returns to 7.
          if (auto stored = sessions_->getSessionByUuid(record.externalSessionId)) {
            stored->attemptsCount = record.attemptsCount;
            sessions_->setSession(*stored);
          }
        });
  }

  // Without its session a score or state would never pass known(), so it would neither be sent nor
  // reach the attempt limit. The repositories are looked up here because nfbs_ and states_ are not
  // set until their own stages begin.
  void removeLinkedRecords(const QString& externalSessionId) {
    auto states = bloc_.container_.get<LocalStateRepository>();
    for (const auto& state : states->getStatesBySessionId(externalSessionId)) states->deleteState(state.id);
    auto nfbs = bloc_.container_.get<LocalNfbRepository>();
    for (const auto& nfb : nfbs->getNfbBySessionId(externalSessionId)) nfbs->deleteNfb(nfb.id);
  }

  void nextNfb() {
    if (index_ >= nfbList_.size()) {
      index_ = 0;
      states_ = bloc_.container_.get<LocalStateRepository>();
      stateList_ = states_->getNotUploadedStates();
      return nextState();
    }
    const LocalNfb record = nfbList_[index_++];
    if (!sessionMayGo(record.externalSessionId)) return nextNfb();
    if (record.attemptsCount > kMaxAttempts) {
      nfbs_->deleteNfb(record.id);
      return nextNfb();
    }
    if (!known(record.externalSessionId)) return nextNfb();
    // The session id alone is not enough, as one session can have several score records; the first
    // score's uuid tells them apart.
    if (onTheWire([&](const api::RequestOptions& r) {
          return r.path == QLatin1String("/sessions-nfbs/add") &&
                 api::bodyText(r, "externalSessionId") == record.externalSessionId &&
                 firstScoreUuid(r) == record.externalUuid;
        }))
      return nextNfb();
    send(
        [api = api_, text = record.request](auto done) {
          api->sessionsNFBsAdd(api::SessionNFBsRequest::fromJson(api::OrderedJson::parse(text.toStdString())),
                               std::move(done));
        },
        [this] { nextNfb(); },
        [this, record] {
          if (auto stored = nfbs_->getSingleNfb(record.externalSessionId, record.externalUuid))
            nfbs_->setNfb(stored->copyWith(record.attemptsCount, std::nullopt));
        });
  }

  void nextState() {
    if (index_ >= stateList_.size()) {
      index_ = 0;
      others_ = bloc_.container_.get<LocalOtherRequestRepository>();
      otherList_ = others_->getNotUploadedOtherRequests();
      return nextOther();
    }
    const LocalState record = stateList_[index_++];
    if (!sessionMayGo(record.externalSessionId)) return nextState();
    if (record.attemptsCount > kMaxAttempts) {
      states_->deleteState(record.id);
      return nextState();
    }
    if (!known(record.externalSessionId)) return nextState();
    if (onTheWire([&](const api::RequestOptions& r) {
          return r.path == QLatin1String("/sessions-states/add") &&
                 api::bodyText(r, "externalSessionId") == record.externalSessionId &&
                 api::bodyText(r, "externalUuid") == record.externalUuid;
        }))
      return nextState();
    send(
        [api = api_, text = record.request](auto done) {
          api->sessionsStateAdd(api::SessionStatesRequest::fromJson(api::OrderedJson::parse(text.toStdString())),
                                std::move(done));
        },
        [this] { nextState(); },
        [this, record] {
          if (auto stored = states_->getSingleState(record.externalSessionId, record.externalUuid))
            states_->setState(stored->copyWith(record.attemptsCount, std::nullopt));
        });
  }

  void nextOther() {
    // The end of the last stage ends the pass, and the bloc then arms the next one.
    if (index_ >= otherList_.size()) return finish();
    const LocalOtherRequest record = otherList_[index_++];
    if (tokens_ && !mayGo(tokens_->ownerOf(record))) return nextOther();
    if (record.attemptsCount > kMaxAttempts) {
      others_->deleteOtherRequest(record.id);
      return nextOther();
    }
    const auto session = sessions_->getSessionByUuid(record.externalSessionId);
    // Only a stored session that is not yet present holds the request back; a request whose
    // session is not stored goes out.
    if (session && !session->presentInDB.value_or(false)) return nextOther();  // waits for its session
    if (record.type != QLatin1String("POST") && record.type != QLatin1String("PUT")) return nextOther();
    if (!isSendablePath(record.path)) {
      // refusedPaths_ belongs to the bloc and outlives the pass, so a refused path is logged once
      // per record and not every pass.
      if (bloc_.refusedPaths_.insert(record.id).second)
        logError(QStringLiteral("Pending request %1 has a path that is not relative; it stays pending").arg(record.id));
      return nextOther();
    }
    // Parsed here without exceptions, unlike the scores and states, so that a bad body is logged
    // and not sent.
    api::OrderedJson body = api::OrderedJson::parse(record.request.toStdString(), nullptr, false);
    if (!body.is_object()) {
      logError(QStringLiteral("Pending request %1 has a body that is not a JSON object; skipped").arg(record.id));
      return nextOther();
    }
    if (onTheWire([&](const api::RequestOptions& r) {
          return r.path == record.path && api::bodyText(r, "externalUuid") == record.externalUuid;
        }))
      return nextOther();
    const bool post = record.type == QLatin1String("POST");
    send(
        [api = api_, path = record.path, body, post](auto done) {
          post ? api->sendPost(path, body, std::move(done)) : api->sendPut(path, body, std::move(done));
        },
        [this] { nextOther(); },
        [this, record] {
          if (auto stored = others_->getSingleOtherRequest(record.externalUuid))
            others_->setOtherRequest(stored->copyWith({.attemptsCount = record.attemptsCount}));
        });
  }

  PeriodicSendBloc& bloc_;
  // Shared with the bloc, whose destructor sets it to false.
  std::shared_ptr<bool> alive_;
  Done finished_;
  // One timer is enough, because a new send starts only after the previous one has answered or
  // timed out.
  Subscription timeout_;
  std::shared_ptr<BaseApiService> api_;
  std::shared_ptr<api::TokenService> tokens_;
  std::shared_ptr<api::HttpClient> client_;
  std::shared_ptr<LocalSessionRepository> sessions_;
  std::shared_ptr<LocalNfbRepository> nfbs_;
  std::shared_ptr<LocalStateRepository> states_;
  std::shared_ptr<LocalOtherRequestRepository> others_;
  // Each list is a snapshot taken when its stage begins; records stored later wait for the next
  // pass.
  std::vector<LocalSession> sessionList_;
  std::vector<LocalNfb> nfbList_;
  std::vector<LocalState> stateList_;
  std::vector<LocalOtherRequest> otherList_;
  std::size_t index_ = 0;
};

PeriodicSendBloc::PeriodicSendBloc(ServiceContainer& container, std::filesystem::path librarySessions)
    : EventStateHolder(PeriodicSendState::initial()),
      container_(container),
      librarySessions_(std::move(librarySessions)) {
  on<PeriodicSendEvent>([this](const PeriodicSendEvent&, Emitter&) { startTimer(); });
}

// Timers, answers and passes that outlive the bloc hold this flag and stop when they see it false.
PeriodicSendBloc::~PeriodicSendBloc() { *alive_ = false; }

bool PeriodicSendBloc::isSendablePath(const QString& path) {
  // A second slash would make the next part a host: "//host/a" is refused, "/host/a" is accepted.
  if (!path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1String("//"))) return false;
  for (const QChar c : path)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('\\')) return false;
  // The query and fragment are cut off first, and only a whole segment counts: "/a/../b" is
  // refused, while "/a..b" and "/a?x=.." are accepted.
  const QString route = path.section(QLatin1Char('?'), 0, 0).section(QLatin1Char('#'), 0, 0);
  for (const auto& segment : route.split(QLatin1Char('/')))
    if (segment == QLatin1String("..")) return false;
  return true;
}

void PeriodicSendBloc::startTimer() {
  // Replacing the timer cancels the one it replaces, so a second start adds no chain.
  timer_.cancel();
  timer_ = appScheduler().callAfter(kPassDelay, [this, alive = alive_] {
    if (*alive) runPass();
  });
}

void PeriodicSendBloc::runPass() {
  timer_.cancel();
  if (passRunning_) return;  // the running pass arms the next one when it ends
  passRunning_ = true;
  // passRunning_ must be cleared before the start event is added, or the next timer would find a
  // pass still running and return without arming another.
  auto pass = std::make_shared<Pass>(*this, alive_, [this, alive = alive_] {
    if (!*alive) return;
    passRunning_ = false;
    add(PeriodicSendEvent::start());
  });
  try {
    pass->run();
  } catch (const std::exception& error) {
    logError(QStringLiteral("A pass of the re-send could not start: %1").arg(QString::fromUtf8(error.what())));
    // An error that reaches this point came before the pass could call its finish callback, so the
    // same two steps are done here to keep the chain going.
    passRunning_ = false;
    add(PeriodicSendEvent::start());
  }
}
