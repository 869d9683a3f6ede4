#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/demo_backend/fake_backend.h"

namespace lumaro::test {

// The backend's own behaviour, for the demonstration and the end-to-end roads: what
// FakeBackend answers when it is given a model and no script matches.
//   - Accounts: sign-up mails a six-digit code (to the mail sink), the code confirms the
//     address, sign-in then issues a token pair (a signed JWT access token that carries
//     the user id, an opaque refresh token); a refresh rotates the pair and makes the old
//     one stale. Password recovery mails a code that sets a new password and revokes
//     the user's tokens.
//   - Everything outside /auth needs a valid bearer (401 otherwise): the profile, the
//     catalogue (courses, playlists, quick trainings), every upload (sessions, NFB
//     scores, states, training results, work-rest cycles) and the statistics, which are
//     computed from what the user uploaded.
//   - A re-sent upload (same identifier) is stored once; a body that is not the record
//     the route takes gets 400, an unknown route 404, both with {"success": false}.
//   - GET /media/<name> serves a file of the media folders (plain names only).
// Users and uploads live in memory for the life of the object. Thread-safe: every
// operation takes the model's lock; the mail and console sinks run outside it.
class BackendModel {
 public:
  using Json = nlohmann::json;
  // A mailed code: to whom, what for ("confirm" or "recover") and the code.
  using MailSink = std::function<void(const std::string& email, const std::string& purpose, int code)>;
  // One line per answered request (method, path, status); never a body.
  using ConsoleSink = std::function<void(const std::string& line)>;

  struct Options {
    MailSink mail;
    ConsoleSink console;
    // Where /media/<name> looks for the file, in order; empty: no media.
    std::vector<std::filesystem::path> mediaDirs;
  };

  // What one user uploaded, in arrival order (re-sent copies left out).
  struct Uploads {
    std::vector<Json> sessions;  // one per externalSessionId: the start record with its end time merged in
    std::vector<Json> nfbScores;
    std::vector<Json> states;
    std::vector<Json> quickTrainingResults;
    std::vector<Json> courseProgress;
    std::vector<Json> workRestCycles;
  };

  explicit BackendModel(Options options);
  BackendModel(const BackendModel&) = delete;
  BackendModel& operator=(const BackendModel&) = delete;

  // The address the model writes into links it hands out (media, documents).
  void SetBaseUrl(const std::string& baseUrl);
  FakeBackend::Reply Answer(const FakeBackend::Request& request);

  // For tests: the uploads of the account `email`; empty when there is none.
  Uploads UploadsOf(const std::string& email) const;
  // For tests: the last code mailed to `email` that is still open.
  std::optional<int> OpenCode(const std::string& email) const;

 private:
  struct Mail {
    std::string email;
    std::string purpose;
    int code = 0;
  };
  struct User {
    long long id = 0;
    std::string uuid;
    std::string email;
    std::string password;
    std::string firstName;
    std::string lastName;
    std::string genderUuid;
    std::string ageGroupUuid;
    std::string countryUuid;
    Json setting;  // the free settings object of the profile, null until set
    bool confirmed = false;
    std::optional<int> confirmCode;
    std::optional<int> recoverCode;
    std::map<std::string, Json> sessions;  // by externalSessionId
    std::vector<std::string> sessionOrder;
    std::map<std::string, std::vector<Json>> uploads;  // by route kind, in arrival order
    std::map<std::string, bool> seen;                  // kind + externalUuid of stored uploads
  };
  struct Outcome {
    FakeBackend::Reply reply;
    std::optional<Mail> mail;
  };

  Outcome Route(const FakeBackend::Request& request);
  Outcome RouteAuth(const FakeBackend::Request& request, const Json& body);
  FakeBackend::Reply RouteUser(User& user, const FakeBackend::Request& request, const Json& body,
                               const std::map<std::string, std::string>& query);
  FakeBackend::Reply Media(const std::string& name) const;
  User* UserOfBearer(const std::string& authorization);
  User* UserByEmail(const std::string& email);
  Json IssuePair(User& user);
  void RevokeTokens(const User& user);
  int NewCode();
  bool StoreOnce(User& user, const std::string& kind, const std::string& id, Json record);

  Json Profile(const User& user) const;
  Json Courses(const User& user) const;
  Json Playlists() const;
  Json Statistics(const User& user) const;

  Options options_;
  mutable std::mutex mutex_;
  std::string baseUrl_;
  std::string signingKey_;
  std::mt19937_64 random_;
  long long nextUserId_ = 1;
  long long issued_ = 0;
  std::map<std::string, User> users_;                   // by lower-case e-mail
  std::map<std::string, std::string> accessTokens_;     // token -> e-mail
  std::map<std::string, std::string> refreshTokens_;    // token -> e-mail
  std::map<std::string, std::string> accessOfRefresh_;  // refresh -> its access token
};

}  // namespace lumaro::test
