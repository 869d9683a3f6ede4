/*
 * Stands in for the server in tests: the test fills one queue per operation, and the account
 * operations go through answer(), which records the call and hands the front of the queue to the
 * callback through reply(). Holding puts closures into held_ instead, and release() runs them in
 * the order they were queued. The reference lists pass through list() first, which can delay even
 * the recording, while getDocuments() records and replies by itself. Scripts are read when the
 * reply goes out, so a held operation can still be scripted after it was called.
 */
#pragma once

// A REST facade for the account holders' tests: the account and reference-list
// operations answer from per-operation scripts, in order, and record what was sent
// (operation name and JSON body). An operation without a script fails as a request that
// got no response. Answers come at once, inside the call.

#include <deque>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "app/support/fakes/failing_api_service.h"

namespace lumaro::test {

// An HTTP failure with a response of `status` and body `data`.
inline api::ApiError httpFailure(int status, api::OrderedJson data = api::OrderedJson::object(),
                                 const QString& message = QStringLiteral("bad response")) {
  api::HttpError http;
  http.kind = api::HttpErrorKind::badResponse;
  http.message = message;
  http.response = api::HttpResponse{.requestOptions = {}, .statusCode = status, .statusMessage = {}, .data = data};
  return api::ApiError{api::ApiError::Kind::http, message, http};
}

// A failure that brought no HTTP response (the server could not be reached).
inline api::ApiError noResponse() {
  // http.response is not assigned here, unlike in httpFailure(), so there is no status code or
  // body to read.
  api::HttpError http;
  http.kind = api::HttpErrorKind::connectionError;
  http.message = QStringLiteral("connection refused");
  return api::ApiError{api::ApiError::Kind::http, http.message, http};
}

// A body that did not fit its record.
inline api::ApiError typeFailure() {
  // The HTTP part is nullopt, so a reader of the error must check for it first.
  return api::ApiError{api::ApiError::Kind::type, QStringLiteral("not a record"), std::nullopt};
}

class ScriptedAuthApi : public FailingApiService {
 public:
  struct Call {
    std::string operation;
    api::OrderedJson body;
  };

  // An entry is a whole result, value or error, so one script can hold a failure followed by a
  // success.
  template <typename T>
  using Script = std::deque<api::ApiResult<T>>;

  Script<api::SignInResponse> signIns;
  Script<api::SignUpResponse> signUps;
  // These operations share a response type but not a queue, so calls to one never use up another's
  // answers.
  Script<api::DefaultResponse> validateCodes, emailConfirms, forgots, recovers, recoverConfirms, setPasswords, deletes;
  Script<api::ProfileResponse> views, updates;
  Script<api::StateStatisticsResponse> statistics;
  Script<api::SortResponse<api::IDItem>> countries;
  Script<api::SortResponse<api::UUIDItem>> genders, ageGroups;
  std::deque<DocumentsResult> documents;
  // When set, the reference lists hold their answers until release() is called.
  bool holdLists = false;
  // Account operations (by name) whose answers wait for release(); the call is recorded
  // when it is made.
  std::set<std::string> holdOperations;
  std::vector<Call> calls;

  // Lists held by holdLists are missing here until release(), because they are recorded only then.
  std::vector<std::string> operations() const {
    std::vector<std::string> names;
    for (const auto& call : calls) names.push_back(call.operation);
    return names;
  }
  // Searches from the newest call back; null when the operation was not recorded. The pointer goes
  // into `calls`, so the next recorded call may invalidate it.
  const Call* last(const std::string& operation) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->operation == operation) return &*it;
    return nullptr;
  }
  void release() {
    // The closures are moved out first because a callback may start another held operation, which
    // appends to held_ while this loop runs. Such an operation waits for the next release().
    auto held = std::move(held_);
    held_.clear();
    for (auto& answer : held) answer();
  }

  void signIn(const api::SignInRequest& request, api::ApiCallback<api::SignInResponse> done) override {
    answer("signIn",
           api::OrderedJson{{"password", request.password.toStdString()}, {"email", request.email.toStdString()}},
           signIns, done);
  }
  void signUp(const api::SignUpRequest& request, api::ApiCallback<api::SignUpResponse> done) override {
    answer("signUp", request.toJson(), signUps, done);
  }
  void authValidateCode(const api::EmailWithCodeRequest& request,
                        api::ApiCallback<api::DefaultResponse> done) override {
    answer("authValidateCode", request.toJson(), validateCodes, done);
  }
  void authEmailConfirm(const api::EmailWithCodeRequest& request,
                        api::ApiCallback<api::DefaultResponse> done) override {
    answer("authEmailConfirm", request.toJson(), emailConfirms, done);
  }
  void forgot(const api::ForgotRequest& request, api::ApiCallback<api::DefaultResponse> done) override {
    answer("forgot", request.toJson(), forgots, done);
  }
  void authRecover(const api::EmailRequest& request, api::ApiCallback<api::DefaultResponse> done) override {
    answer("authRecover", request.toJson(), recovers, done);
  }
  void authRecoverConfirm(const api::EmailWithCodeRequest& request,
                          api::ApiCallback<api::DefaultResponse> done) override {
    answer("authRecoverConfirm", request.toJson(), recoverConfirms, done);
  }
  void setPassword(const api::SetPasswordRequest& request, api::ApiCallback<api::DefaultResponse> done) override {
    answer("setPassword", request.toJson(), setPasswords, done);
  }
  void profileView(api::ApiCallback<api::ProfileResponse> done) override { answer("profileView", {}, views, done); }
  void profileUpdate(const api::ProfileUpdateRequest& request, api::ApiCallback<api::ProfileResponse> done) override {
    answer("profileUpdate", request.toJson(), updates, done);
  }
  void deleteProfile(api::ApiCallback<api::DefaultResponse> done) override {
    answer("deleteProfile", {}, deletes, done);
  }
  void getSessionStatistics(api::ApiCallback<api::StateStatisticsResponse> done) override {
    answer("getSessionStatistics", {}, statistics, done);
  }
  void getDocuments(const DocumentsRequest& request, std::function<void(DocumentsResult)> done) override {
    calls.push_back({"getDocuments", request.toJson()});
    // Without a script the error is a plain text, not noResponse(), and neither hold setting
    // applies to this operation.
    if (documents.empty()) return done(std::unexpected(QStringLiteral("no documents scripted")));
    auto result = std::move(documents.front());
    documents.pop_front();
    done(std::move(result));
  }
  void getCountries(api::ApiCallback<api::SortResponse<api::IDItem>> done) override {
    list("getCountries", countries, done);
  }
  void getGenders(api::ApiCallback<api::SortResponse<api::UUIDItem>> done) override {
    list("getGenders", genders, done);
  }
  void getAgeGroups(api::ApiCallback<api::SortResponse<api::UUIDItem>> done) override {
    list("getAgeGroups", ageGroups, done);
  }

 private:
  template <typename T>
  void answer(const std::string& operation, api::OrderedJson body, Script<T>& script, const api::ApiCallback<T>& done) {
    calls.push_back({operation, std::move(body)});
    // The script is captured by reference and the callback by copy: the queue is a member and is
    // read at release(), while `done` belongs to the caller.
    if (holdOperations.contains(operation)) return held_.push_back([&script, done] { reply(script, done); });
    reply(script, done);
  }
  template <typename T>
  static void reply(Script<T>& script, const api::ApiCallback<T>& done) {
    if (script.empty()) return done(std::unexpected(noResponse()));
    // The entry leaves the queue before the callback runs, so a callback that repeats the
    // operation gets the next entry, not the same one.
    auto result = std::move(script.front());
    script.pop_front();
    done(std::move(result));
  }
  template <typename T>
  void list(const std::string& operation, Script<T>& script, const api::ApiCallback<T>& done) {
    if (!holdLists) return answer(operation, {}, script, done);
    // The whole of answer() is postponed, recording included. If the operation is also named in
    // holdOperations, the first release() records it and holds it again, and a second one delivers
    // the answer.
    held_.push_back([this, operation, &script, done] { answer(operation, {}, script, done); });
  }

  std::vector<std::function<void()>> held_;
};

}  // namespace lumaro::test
