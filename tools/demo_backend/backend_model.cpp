/*
 * Answers the HTTP requests of a demonstration backend from data held in memory. Answer takes the
 * lock and calls Route, which serves the status, media and document paths first, then the /auth/
 * paths, and passes the rest to RouteUser once a bearer token has led to a user. Accounts are kept
 * under the trimmed, lower-case e-mail address, and the token maps refer to them by that same
 * address. Uploads go into per-kind lists through StoreOnce, and the statistics, course and
 * work-rest answers are computed from those lists at each request. The routing and lookup methods
 * take no lock themselves, so they rely on Answer holding it.
 */
#include "tools/demo_backend/backend_model.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

namespace lumaro::test {

namespace backend_model_detail {

using Json = nlohmann::json;
using Reply = FakeBackend::Reply;

// The content type stays at Reply's own default here; the document page and Media set theirs
// afterwards.
Reply JsonReply(int status, const Json& body) { return Reply{status, body.dump()}; }
Reply Failure(int status, const std::string& message) {
  return JsonReply(status, Json{{"success", false}, {"message", message}});
}
Reply Success() { return JsonReply(200, Json{{"success", true}}); }

// The lambda takes an unsigned char because std::tolower is undefined for negative values, which
// the bytes of non-ASCII letters would be where char is signed.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Blank text has to return early, since substr would throw on a start of npos. For " a b " the
// first kept index is 1 and the last is 3, so 3 - 1 + 1 = 3 characters remain.
std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The text at `key`, when it holds one.
std::optional<std::string> Text(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  // A JSON null or a number counts as absent, so a caller can keep a field's old value with
  // value_or or a plain if.
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Integers and fractions both count as numbers and come back as double; a text of digits does not,
// which is why Code tries Text as well.
std::optional<double> Number(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// The code of an e-mail code request: a JSON number (a text of digits is taken too).
std::optional<int> Code(const Json& body) {
  if (auto number = Number(body, "code")) return static_cast<int>(*number);
  if (auto text = Text(body, "code")) {
    try {
      // std::stoi skips leading blanks and stops at the first character that is no digit. It
      // throws when there are no digits or the value does not fit an int, and both cases end as
      // "no code".
      return std::stoi(*text);
    } catch (...) {
    }
  }
  return std::nullopt;
}

// The -1 for any other character is what PercentDecoded tests to tell an escape from a plain
// percent sign.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes form-style text: "%2B05%3A00" becomes "+05:00". A bare '+' turns into a blank, so a time
// zone offset must arrive with its plus sign escaped, or OffsetSeconds reads it as 0. An
// incomplete or malformed escape is copied unchanged.
std::string PercentDecoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      // "%41" gives 4 * 16 + 1 = 65, the letter A. The loop then skips the two digits it has used.
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits at '&' and '=' before decoding, so an escaped separator stays part of its key or value. A
// key without '=' maps to an empty text, and of repeated keys the last one wins.
std::map<std::string, std::string> ParsedQuery(const std::string& raw) {
  std::map<std::string, std::string> out;
  std::size_t at = 0;
  while (at <= raw.size() && !raw.empty()) {
    const auto end = std::min(raw.find('&', at), raw.size());
    const std::string pair = raw.substr(at, end - at);
    if (!pair.empty()) {
      const auto equals = pair.find('=');
      out[PercentDecoded(pair.substr(0, equals))] =
          equals == std::string::npos ? std::string() : PercentDecoded(pair.substr(equals + 1));
    }
    // Stepping past the separator also ends the loop: for "a=1&b" the ends are 3 and 5, so `at`
    // becomes 4 and then 6, which is beyond the size of 5.
    at = end + 1;
  }
  return out;
}

// Seconds since 1970 of "yyyy-MM-ddTHH:mm:ss" (a blank for the T, a fraction and a
// trailing zone letter are accepted and ignored), read as UTC.
std::optional<long long> ParsedTime(const std::string& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char separator = 0;
  const int read =
      std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &year, &month, &day, &separator, &hour, &minute, &second);
  // The first three fields are the date, which is the least that is accepted.
  if (read < 3) return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  // The time of day counts only when all seven fields were read. "2026-01-01T10:30" yields six, so
  // it means midnight of that day.
  if (read == 7) {
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
  }
  // timegm takes the fields as UTC whatever zone the machine is set to, which makes it the inverse
  // of FormattedTime.
  return static_cast<long long>(timegm(&tm));
}

// No zone is applied here: a caller who wants local time adds the offset to the seconds first. The
// pattern's result must fit the 40 bytes with its end mark; the default one needs 20.
std::string FormattedTime(long long seconds, const char* pattern = "%Y-%m-%dT%H:%M:%S") {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[40];
  std::strftime(text, sizeof text, pattern, &tm);
  return text;
}

// "+HH:MM" or "-HH:MM" in seconds; 0 when absent or malformed.
long long OffsetSeconds(const std::string& text) {
  int hours = 0, minutes = 0;
  if (text.size() < 6 || (text[0] != '+' && text[0] != '-')) return 0;
  if (std::sscanf(text.c_str() + 1, "%2d:%2d", &hours, &minutes) != 2) return 0;
  // "+05:30" gives 5 * 3600 + 30 * 60 = 19800, and "-03:00" gives -10800. Callers add the result
  // to a UTC time to get the local one.
  const long long magnitude = hours * 3600LL + minutes * 60LL;
  return text[0] == '-' ? -magnitude : magnitude;
}

std::string Base64Url(const std::string& bytes) {
  // Base64 turns each started group of three bytes into four characters, and the extra byte is for
  // the zero that EVP_EncodeBlock writes at the end. A 32-byte digest needs 4 * 11 = 44
  // characters; without its one '=' it ends as 43.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(length));
  while (!out.empty() && out.back() == '=') out.pop_back();
  // These two replacements give the URL variant of the alphabet, the one JSON Web Tokens use.
  std::replace(out.begin(), out.end(), '+', '-');
  std::replace(out.begin(), out.end(), '/', '_');
  return out;
}

std::string HmacSha256(const std::string& key, const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), digest, &length);
  // The digest is raw bytes and may contain zeros, so the length has to be passed along. It is 32
  // for SHA-256.
  return std::string(reinterpret_cast<const char*>(digest), length);
}

// The reference lists of the registration.
const Json& Countries() {
  // The list is built on the first call and lives until the program ends, so FindByUuid may hand
  // out pointers into it.
  static const Json list = Json::array({
      {{"id", 1}, {"name", "Spain"}, {"uuid", "5a1c0f3e-0001-4c1e-9c55-7e0d3b6b1a01"}},
      {{"id", 2}, {"name", "United Kingdom"}, {"uuid", "5a1c0f3e-0002-4c1e-9c55-7e0d3b6b1a02"}},
      {{"id", 3}, {"name", "Germany"}, {"uuid", "5a1c0f3e-0003-4c1e-9c55-7e0d3b6b1a03"}},
      {{"id", 4}, {"name", "France"}, {"uuid", "5a1c0f3e-0004-4c1e-9c55-7e0d3b6b1a04"}},
      {{"id", 5}, {"name", "United States"}, {"uuid", "5a1c0f3e-0005-4c1e-9c55-7e0d3b6b1a05"}},
  });
  return list;
}

const Json& Genders() {
  static const Json list = Json::array({
      {{"uuid", "6b2d1e4f-0001-4d2f-8a66-8f1e4c7c2b01"}, {"name", "Female"}, {"order", 1}},
      {{"uuid", "6b2d1e4f-0002-4d2f-8a66-8f1e4c7c2b02"}, {"name", "Male"}, {"order", 2}},
      {{"uuid", "6b2d1e4f-0003-4d2f-8a66-8f1e4c7c2b03"}, {"name", "Other"}, {"order", 3}},
  });
  return list;
}

const Json& AgeGroups() {
  static const Json list = Json::array({
      {{"uuid", "7c3e2f50-0001-4e30-9b77-901f5d8d3c01"}, {"name", "18-30"}, {"order", 1}},
      {{"uuid", "7c3e2f50-0002-4e30-9b77-901f5d8d3c02"}, {"name", "31-45"}, {"order", 2}},
      {{"uuid", "7c3e2f50-0003-4e30-9b77-901f5d8d3c03"}, {"name", "46-60"}, {"order", 3}},
      {{"uuid", "7c3e2f50-0004-4e30-9b77-901f5d8d3c04"}, {"name", "60+"}, {"order", 4}},
  });
  return list;
}

// The pointer leads into `list`, so the list must outlive it, as the static reference lists do. An
// unknown uuid gives null, and Profile then leaves the entry out.
const Json* FindByUuid(const Json& list, const std::string& uuid) {
  for (const auto& item : list)
    if (item.value("uuid", "") == uuid) return &item;
  return nullptr;
}

// The course catalogue: one course of three trainings.
struct CatalogueTraining {
  const char* uuid;
  const char* name;
  const char* description;
  int duration;  // minutes
};
constexpr const char* kCourseUuid = "8d4f3061-0001-4f41-8c88-a12a6e9e4d01";
// Courses lists the trainings in this order and takes their total from the size of this array, so
// a new entry also raises what a user must finish for the COMPLETED status. Uploaded progress is
// matched by uuid; changing one detaches the progress sent under it.
constexpr CatalogueTraining kTrainings[] = {
    {"8d4f3061-0101-4f41-8c88-a12a6e9e4d11", "Finding calm", "Learn how your relaxation looks in the signal.", 5},
    {"8d4f3061-0102-4f41-8c88-a12a6e9e4d12", "Holding calm", "Keep the relaxed state with feedback.", 7},
    {"8d4f3061-0103-4f41-8c88-a12a6e9e4d13", "Calm under load", "Return to calm after a distraction.", 10},
};

Json Translation(const char* isoCode, const char* language, const char* title) {
  return Json{{"title", title}, {"description", title}, {"language", {{"name", language}, {"isoCode", isoCode}}}};
}

}  // namespace backend_model_detail

using namespace backend_model_detail;

BackendModel::BackendModel(Options options) : options_(std::move(options)), random_(std::random_device{}()) {
  // Four words drawn from the randomly seeded generator, taken as raw bytes, make up the key that
  // IssuePair signs with, so each model has its own.
  for (int i = 0; i < 4; ++i) {
    const auto word = random_();
    signingKey_.append(reinterpret_cast<const char*>(&word), sizeof word);
  }
}

// The document and playlist addresses are put together at each request, so a new base shows in the
// next answer. Paths starting with a slash are appended to it, so it should end without one.
void BackendModel::SetBaseUrl(const std::string& baseUrl) {
  std::lock_guard lock(mutex_);
  baseUrl_ = baseUrl;
}

// Returns copies made under the lock, so a test can examine them while requests go on. An address
// without an account gives empty lists.
BackendModel::Uploads BackendModel::UploadsOf(const std::string& email) const {
  std::lock_guard lock(mutex_);
  Uploads out;
  const auto it = users_.find(Lower(Trimmed(email)));
  if (it == users_.end()) return out;
  const User& user = it->second;
  // sessionOrder keeps the order in which the sessions first arrived. The at() call relies on each
  // listed id having a record, which both session routes ensure.
  for (const auto& id : user.sessionOrder) out.sessions.push_back(user.sessions.at(id));
  // The kind must be spelled as in the StoreOnce call that filed the records. A kind nothing was
  // uploaded for has no entry and gives an empty list.
  auto copy = [&](const char* kind) {
    const auto found = user.uploads.find(kind);
    return found == user.uploads.end() ? std::vector<Json>() : found->second;
  };
  out.nfbScores = copy("nfb");
  out.states = copy("state");
  out.quickTrainingResults = copy("quickTraining");
  out.courseProgress = copy("course");
  out.workRestCycles = copy("workRest");
  return out;
}

std::optional<int> BackendModel::OpenCode(const std::string& email) const {
  std::lock_guard lock(mutex_);
  const auto it = users_.find(Lower(Trimmed(email)));
  if (it == users_.end()) return std::nullopt;
  // Sign-up makes a confirmation code only while the account is unconfirmed, and recovery makes
  // its code only once it is confirmed. The fallback therefore picks whichever one the account is
  // waiting for.
  return it->second.recoverCode ? it->second.recoverCode : it->second.confirmCode;
}

// Entry point for a request. The whole routing runs under one lock, so requests are handled one
// after another and the User pointers used on the way stay valid.
FakeBackend::Reply BackendModel::Answer(const FakeBackend::Request& request) {
  Outcome outcome;
  {
    std::lock_guard lock(mutex_);
    try {
      outcome = Route(request);
    } catch (const std::exception& error) {
      // Catches what the routes let through, such as std::stoi on a `limit` that is no number or a
      // JSON field of an unexpected type. Changes made before the throw are kept.
      outcome.reply = Failure(400, std::string("Malformed request: ") + error.what());
    }
  }
  // The sinks run outside the lock: they may print, or a test may call back in.
  if (outcome.mail && options_.mail) options_.mail(outcome.mail->email, outcome.mail->purpose, outcome.mail->code);
  // The line holds the method, path and status; the query, body and token are left out.
  if (options_.console)
    options_.console(request.method + " " + request.path + " " + std::to_string(outcome.reply.status));
  return outcome.reply;
}

// The order of the checks decides the answer: the fixed paths need neither a body nor a token, and
// a malformed body gets 400 even where the token would have given 401.
BackendModel::Outcome BackendModel::Route(const FakeBackend::Request& request) {
  const std::string& path = request.path;
  if (request.method == "GET" && path == "/status") {
    // Both readers of /status take this body: no application entry and no firmware
    // list, so the installed versions count as the latest.
    return {JsonReply(200, Json{{"success", true},
                                {"data", {{"versions", Json::object()}}},
                                {"server", {{"name", "demonstration backend"}}}}),
            std::nullopt};
  }
  // 7 is the length of "/media/", so the rest is the file name, which Media checks. In the same
  // way 11 is the length of "/documents/" below.
  if (request.method == "GET" && path.rfind("/media/", 0) == 0) return {Media(path.substr(7)), std::nullopt};
  if (request.method == "GET" && path.rfind("/documents/", 0) == 0) {
    Reply page{200,
               "<html><body><h1>" + path.substr(11) + "</h1><p>A document of the demonstration.</p></body></html>"};
    page.contentType = "text/html";
    return {page, std::nullopt};
  }

  // An empty body counts as an empty object, so the routes can look up fields without asking
  // whether there was a body.
  Json body = Json::object();
  if (!request.body.empty()) {
    // With `false` the parser reports bad input as a discarded value instead of throwing, which
    // allows a message of its own.
    body = Json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return {Failure(400, "The body is not a JSON object"), std::nullopt};
  }
  if (path.rfind("/auth/", 0) == 0) return RouteAuth(request, body);

  User* user = UserOfBearer(request.authorization);
  if (!user) return {Failure(401, "Unauthorized"), std::nullopt};
  // Handled here and not in RouteUser because it destroys the user. The tokens go first, as
  // RevokeTokens compares them with the user's address; after the erase the pointer must not be
  // used again.
  if (request.method == "DELETE" && path == "/profiles/delete") {
    RevokeTokens(*user);
    users_.erase(user->email);
    return {Success(), std::nullopt};
  }
  return {RouteUser(*user, request, body, ParsedQuery(request.query)), std::nullopt};
}

// Handles the paths that work without a token. A reply may come with a Mail, which Answer delivers
// after it has released the lock.
BackendModel::Outcome BackendModel::RouteAuth(const FakeBackend::Request& request, const Json& body) {
  const std::string& path = request.path;
  // The address gets the same treatment as in UploadsOf and OpenCode, so case and outer blanks
  // make no difference. Without an address no account is found, since sign-up refuses an empty
  // one.
  const std::string email = Lower(Trimmed(Text(body, "email").value_or("")));
  if (request.method == "GET") {
    if (path == "/auth/countries") {
      return {JsonReply(200, Json{{"success", true}, {"total", Countries().size()}, {"list", Countries()}}),
              std::nullopt};
    }
    if (path == "/auth/genders")
      return {JsonReply(200, Json{{"success", true}, {"total", Genders().size()}, {"list", Genders()}}), std::nullopt};
    if (path == "/auth/age-groups")
      return {JsonReply(200, Json{{"success", true}, {"total", AgeGroups().size()}, {"list", AgeGroups()}}),
              std::nullopt};
    if (path == "/auth/documents") {
      return {JsonReply(200, Json{{"success", true},
                                  {"list",
                                   {{{"url", baseUrl_ + "/documents/terms-of-use"}, {"name", "Terms of use"}},
                                    {{"url", baseUrl_ + "/documents/privacy-policy"}, {"name", "Privacy policy"}}}}}),
              std::nullopt};
    }
    return {Failure(404, "Not found"), std::nullopt};
  }
  if (request.method != "POST") return {Failure(404, "Not found"), std::nullopt};

  if (path == "/auth/v2/signup") {
    const auto password = Text(body, "password");
    if (email.empty() || email.find('@') == std::string::npos || !password || password->empty())
      return {Failure(400, "An e-mail address and a password are needed"), std::nullopt};
    User* user = UserByEmail(email);
    // Only a confirmed account blocks the address. An unconfirmed one can sign up again, which
    // overwrites its password and sends a new code.
    if (user && user->confirmed) return {Failure(409, "An account with this e-mail address exists"), std::nullopt};
    if (!user) {
      user = &users_[email];
      user->id = nextUserId_++;
      char uuid[40];
      // The id fills the second group and 48 random bits the last one, as twelve hex digits. Id 26
      // gives "001a" there. The usual 36 characters and the end mark fit the 40 bytes.
      std::snprintf(uuid, sizeof uuid, "9e5a4172-%04llx-4a52-9d99-%012llx", static_cast<unsigned long long>(user->id),
                    static_cast<unsigned long long>(random_() & 0xffffffffffffULL));
      user->uuid = uuid;
      user->email = email;
    }
    // A repeated sign-up (the code screen's resend) takes the new fields and a new code.
    user->password = *password;
    // A field missing from a repeated sign-up keeps its earlier value.
    user->firstName = Text(body, "firstName").value_or(user->firstName);
    user->lastName = Text(body, "lastName").value_or(user->lastName);
    user->genderUuid = Text(body, "genderUuid").value_or(user->genderUuid);
    user->ageGroupUuid = Text(body, "ageGroupUuid").value_or(user->ageGroupUuid);
    user->countryUuid = Text(body, "countryUuid").value_or(user->countryUuid);
    // The new code replaces the previous one, so only the latest mail works. Sign-in answers 403
    // until this code has been confirmed.
    user->confirmCode = NewCode();
    return {Success(), Mail{email, "confirm", *user->confirmCode}};
  }
  if (path == "/auth/email-confirm") {
    User* user = UserByEmail(email);
    const auto code = Code(body);
    // The presence tests come before the comparison because reading an empty optional is
    // undefined.
    if (!user || !code || !user->confirmCode || *user->confirmCode != *code)
      return {Failure(400, "Invalid code"), std::nullopt};
    user->confirmed = true;
    // Dropping the code makes it good for one use; sending it again gets "Invalid code".
    user->confirmCode.reset();
    return {Success(), std::nullopt};
  }
  if (path == "/auth/signin") {
    User* user = UserByEmail(email);
    const auto password = Text(body, "password");
    // An unknown address and a wrong password get the same answer. That the address is unconfirmed
    // is told only after the right password.
    if (!user || !password || user->password != *password)
      return {Failure(401, "Wrong e-mail address or password"), std::nullopt};
    if (!user->confirmed) return {Failure(403, "The e-mail address is not confirmed"), std::nullopt};
    // Earlier pairs stay valid, so an account can be signed in on several devices at once.
    Json answer = IssuePair(*user);
    answer["userId"] = user->id;
    return {JsonReply(200, answer), std::nullopt};
  }
  if (path == "/auth/refresh") {
    // Rotates the pair: the old access and refresh tokens are stale afterwards.
    const std::string refresh = Text(body, "refresh").value_or("");
    const auto it = refreshTokens_.find(refresh);
    // A stale or unknown token is answered with status 200 and success false, so the client has to
    // read the field and not the status.
    if (it == refreshTokens_.end()) return {JsonReply(200, Json{{"success", false}}), std::nullopt};
    User* user = UserByEmail(it->second);
    // The access token has to be looked up before its link is erased, and the address was read
    // from `it` before that entry goes. After these three lines nothing of the old pair is left,
    // even if no user is found.
    accessTokens_.erase(accessOfRefresh_[refresh]);
    accessOfRefresh_.erase(refresh);
    refreshTokens_.erase(it);
    if (!user) return {JsonReply(200, Json{{"success", false}}), std::nullopt};
    Json answer = IssuePair(*user);
    answer["userId"] = user->id;
    return {JsonReply(200, answer), std::nullopt};
  }
  if (path == "/auth/forgot" || path == "/auth/recover") {
    // The same answer whether or not the address has an account: the answer tells
    // nobody which addresses are registered.
    User* user = UserByEmail(email);
    if (!user || !user->confirmed) return {Success(), std::nullopt};
    // Asking again replaces the code, so an earlier mail stops working.
    user->recoverCode = NewCode();
    return {Success(), Mail{email, "recover", *user->recoverCode}};
  }
  if (path == "/auth/validate-code" || path == "/auth/recover/confirm") {
    User* user = UserByEmail(email);
    const auto code = Code(body);
    // Checking a code does not use it up, since /auth/setpassword needs the same code afterwards.
    // The confirmation code of a sign-up is accepted by validate-code alone.
    const bool open = user && code &&
                      ((user->recoverCode && *user->recoverCode == *code) ||
                       (path == "/auth/validate-code" && user->confirmCode && *user->confirmCode == *code));
    return {open ? Success() : Failure(400, "Invalid code"), std::nullopt};
  }
  if (path == "/auth/setpassword") {
    User* user = UserByEmail(email);
    const auto code = Code(body);
    const auto password = Text(body, "password");
    if (!user || !code || !user->recoverCode || *user->recoverCode != *code)
      return {Failure(400, "Invalid code"), std::nullopt};
    // The password is tested after the code and before anything changes, so the code can still be
    // used after an empty password.
    if (!password || password->empty()) return {Failure(400, "A new password is needed"), std::nullopt};
    user->password = *password;
    user->recoverCode.reset();
    // A new password signs the account out everywhere: access and refresh tokens both end here.
    RevokeTokens(*user);
    return {Success(), std::nullopt};
  }
  if (path == "/auth/device-serial-numbers")
    return {JsonReply(200, Json{{"success", true}, {"data", {{"isRestricted", false}}}}), std::nullopt};
  return {Failure(404, "Not found"), std::nullopt};
}

// Serves a signed-in user. Method and path are compared as one text, so a known path with another
// method ends in the 404 at the bottom. Reading routes compute their answers from the stored
// uploads and the query's local period.
FakeBackend::Reply BackendModel::RouteUser(User& user, const FakeBackend::Request& request, const Json& body,
                                           const std::map<std::string, std::string>& query) {
  const std::string route = request.method + " " + request.path;
  // A missing key and an empty value look the same to the callers, who then take their default.
  auto queryText = [&](const char* key) {
    const auto it = query.find(key);
    return it == query.end() ? std::string() : it->second;
  };
  // Added to UTC seconds before they are compared or grouped. With "+02:00" it is 7200, so 23:30
  // UTC belongs to the next local day at 01:30.
  const long long offset = OffsetSeconds(queryText("timezoneOffset"));
  // The period of a statistics query, in local time: [from, to].
  const long long from = ParsedTime(queryText("from")).value_or(0);
  // A missing or unreadable bound leaves the period open on that side, from 0 up to the largest
  // int. A date without a time means its midnight, so as `to` it takes in just the first second of
  // that day.
  const long long to = ParsedTime(queryText("to")).value_or(std::numeric_limits<int>::max());

  if (route == "GET /profiles/view") return JsonReply(200, Json{{"success", true}, {"data", Profile(user)}});
  if (route == "PUT /profiles/update") {
    // Null keeps a field; the settings object is replaced whole (callers send all of it).
    if (auto value = Text(body, "firstName")) user.firstName = *value;
    // An empty text is a value and clears the field; a null, a missing key or another type leaves
    // it alone. The e-mail address is not read here, because it is the key of users_ and the link
    // from both token maps.
    if (auto value = Text(body, "lastName")) user.lastName = *value;
    if (auto value = Text(body, "genderUuid")) user.genderUuid = *value;
    if (auto value = Text(body, "ageGroupUuid")) user.ageGroupUuid = *value;
    if (auto value = Text(body, "countryUuid")) user.countryUuid = *value;
    if (body.contains("setting") && body["setting"].is_object()) user.setting = body["setting"];
    return JsonReply(200, Json{{"success", true}, {"data", Profile(user)}});
  }

  if (route == "POST /sessions/add") {
    const auto id = Text(body, "externalSessionId");
    if (!id) return Failure(400, "externalSessionId is needed");
    // This test must come before operator[] below, which creates the entry and would make every id
    // look known.
    if (!user.sessions.contains(*id)) user.sessionOrder.push_back(*id);
    Json& session = user.sessions[*id];
    // The end time is copied before the body replaces the record. An update may have come first,
    // and the start record that follows usually has no end time, so the known one is put back.
    const Json endTime = session.is_object() && session.contains("endTime") ? session["endTime"] : Json();
    session = body;
    if (!session.contains("endTime") && !endTime.is_null()) session["endTime"] = endTime;
    return Success();
  }
  if (route == "PUT /sessions/update") {
    const auto id = Text(body, "externalSessionId");
    if (!id) return Failure(400, "externalSessionId is needed");
    // An update that arrives before its start record (the offline store sends in its
    // own order) is kept and merged when the start arrives.
    if (!user.sessions.contains(*id)) user.sessionOrder.push_back(*id);
    Json& session = user.sessions[*id];
    // operator[] makes a null value for an unknown id; turning it into an object lets the fields
    // be set and read the same way as for a started session.
    if (!session.is_object()) session = Json::object();
    // A null leaves the stored field as it was. isCalibrationSuccessful is taken from the start
    // record alone; the frequency statistics below use it to skip sessions.
    for (const auto& [key, value] : body.items())
      if (!value.is_null() && key != "isCalibrationSuccessful") session[key] = value;
    return Success();
  }
  if (route == "POST /sessions-nfbs/add") {
    if (!Text(body, "externalSessionId") || !body.contains("scores") || !body["scores"].is_array())
      return Failure(400, "externalSessionId and scores are needed");
    // All scores are checked before any is stored, so a faulty one rejects the whole upload and
    // leaves nothing half saved.
    for (const auto& score : body["scores"]) {
      if (!score.is_object() || !Text(score, "externalUuid") || !Text(score, "detectedAt"))
        return Failure(400, "Every score needs externalUuid and detectedAt");
    }
    // Each score is copied because the body is const and the session id has to be added to it.
    for (auto score : body["scores"]) {
      score["externalSessionId"] = body["externalSessionId"];
      // The id is taken out first, since the score is moved away in the next call.
      const std::string id = score["externalUuid"].get<std::string>();
      StoreOnce(user, "nfb", id, std::move(score));
    }
    return Success();
  }
  if (route == "POST /sessions-states/add") {
    const auto id = Text(body, "externalUuid");
    // `states` has to be an object because Statistics later walks through its entries, and `type`
    // decides whether a sample is counted there.
    if (!Text(body, "externalSessionId") || !id || !body.contains("states") || !body["states"].is_object() ||
        !Text(body, "type"))
      return Failure(400, "externalSessionId, externalUuid, states and type are needed");
    StoreOnce(user, "state", *id, body);
    return Success();
  }

  if (route == "GET /sessions/statistics") return JsonReply(200, Json{{"success", true}, {"data", Statistics(user)}});
  if (route == "GET /sessions/statistics/last-iapf-iaf" || route == "GET /sessions/statistics/avg-iapf-iaf-by-period" ||
      route == "GET /sessions/statistics/avg-iapf-iaf") {
    // Points into the user's sessions, which do not change while this request is answered; it
    // avoids copying whole records to sort them.
    struct Value {
      long long start;
      const Json* session;
    };
    std::vector<Value> values;
    for (const auto& id : user.sessionOrder) {
      const Json& session = user.sessions.at(id);
      const auto start = ParsedTime(Text(session, "startTime").value_or(""));
      // Leaves out sessions without a readable start or `iaf`, and those whose calibration failed.
      // A session that says nothing about its calibration counts as successful.
      if (!start || session.value("isCalibrationSuccessful", true) == false || !Number(session, "iaf")) continue;
      if (*Number(session, "iaf") <= 0) continue;
      values.push_back({*start, &session});
    }
    // Sessions are stored in order of arrival, which can differ from the order they were run in.
    // "The last ones" below needs the start order.
    std::sort(values.begin(), values.end(), [](const Value& a, const Value& b) { return a.start < b.start; });
    // This route averages over all sessions: it returns before the period filter. Without any
    // session the data stays an empty object, which also avoids a division by zero.
    if (route == "GET /sessions/statistics/avg-iapf-iaf") {
      Json data = Json::object();
      if (!values.empty()) {
        double iaf = 0, iapf = 0;
        for (const auto& value : values) {
          iaf += Number(*value.session, "iaf").value_or(0);
          iapf += Number(*value.session, "iapf").value_or(0);
        }
        data = {{"iapf", iapf / values.size()}, {"iaf", iaf / values.size()}};
      }
      return JsonReply(200, Json{{"success", true}, {"data", data}});
    }
    // Both ends of the period are included, and the start is shifted to local time first.
    std::erase_if(values, [&](const Value& v) { return v.start + offset < from || v.start + offset > to; });
    Json list = Json::array();
    if (route == "GET /sessions/statistics/last-iapf-iaf") {
      const std::string limitText = queryText("limit");
      // Without a limit seven sessions are returned, and a negative limit counts as 0.
      const std::size_t limit = limitText.empty() ? 7 : static_cast<std::size_t>(std::max(0, std::stoi(limitText)));
      // Skips the older sessions: with 10 values and a limit of 7 it starts at index 3 and returns
      // 3 to 9, oldest first.
      const std::size_t first = values.size() > limit ? values.size() - limit : 0;
      for (std::size_t i = first; i < values.size(); ++i) {
        const Json& session = *values[i].session;
        Json item{{"externalSessionId", session["externalSessionId"]},
                  {"iaf", session["iaf"]},
                  {"iapf", session.value("iapf", 0.0)}};
        // A session still running, or never closed, has no end time, and the key is then left out.
        if (Text(session, "endTime")) item["endTime"] = session["endTime"];
        item["startTime"] = session["startTime"];
        list.push_back(item);
      }
    } else {
      // One entry per local day: the day's averages.
      std::map<std::string, std::pair<std::vector<double>, std::vector<double>>> days;
      for (const auto& value : values) {
        // The local day as text is both the group key and the startTime of the entry. Year, month
        // and day have fixed widths, so the map's text order is the order of time.
        auto& day = days[FormattedTime(value.start + offset, "%Y-%m-%dT00:00:00")];
        day.first.push_back(Number(*value.session, "iaf").value_or(0));
        day.second.push_back(Number(*value.session, "iapf").value_or(0));
      }
      for (const auto& [day, sums] : days) {
        auto mean = [](const std::vector<double>& v) {
          double sum = 0;
          for (double x : v) sum += x;
          // The list is never empty here, because a day exists only once a value has been added to
          // it.
          return sum / v.size();
        };
        list.push_back({{"iaf", mean(sums.first)}, {"iapf", mean(sums.second)}, {"startTime", day}});
      }
    }
    return JsonReply(200, Json{{"success", true}, {"list", list}});
  }
  if (route == "GET /sessions-nfbs/fatigue-statistic/slots") {
    // The accumulated fatigue of the period's scores, one slot per local hour.
    std::map<long long, std::vector<double>> hours;
    const auto scores = user.uploads.find("nfb");
    if (scores != user.uploads.end()) {
      for (const auto& score : scores->second) {
        const auto at = ParsedTime(Text(score, "detectedAt").value_or(""));
        if (!at || *at + offset < from || *at + offset > to) continue;
        // Whole hours since 1970 in local time: 36900 (10:15) gives 10, and that slot runs from
        // 36000 to 39599, or 10:00:00 to 10:59:59. Hours without a score get no slot.
        hours[(*at + offset) / 3600].push_back(Number(score, "accumulatedFatigue").value_or(0));
      }
    }
    Json list = Json::array();
    for (const auto& [hour, values] : hours) {
      double sum = 0;
      for (double v : values) sum += v;
      list.push_back({{"startTime", FormattedTime(hour * 3600)},
                      {"endTime", FormattedTime(hour * 3600 + 3599)},
                      {"fatigue", sum / values.size()},
                      {"groupDate", FormattedTime(hour * 3600)},
                      {"slotCount", 1}});
    }
    return JsonReply(200, Json{{"success", true}, {"total", list.size()}, {"list", list}});
  }

  if (route == "GET /profile-courses/list") return JsonReply(200, Json{{"success", true}, {"list", Courses(user)}});
  if (route == "POST /profile-course-progresses/training") {
    const auto id = Text(body, "externalUuid");
    const auto training = Text(body, "trainingUuid");
    if (!id || !training || Text(body, "courseUuid").value_or("") != kCourseUuid)
      return Failure(400, "courseUuid, trainingUuid and externalUuid of a known course are needed");
    // A repeated upload is not stored again, so the counts below do not rise when a client sends
    // the same attempt twice.
    StoreOnce(user, "course", *id, body);
    // Computed after storing, so the counts include this attempt. Courses always returns one
    // course, which makes at(0) valid.
    const Json course = Courses(user).at(0);
    long long attempts = 0;
    for (const auto& item : user.uploads["course"])
      if (Text(item, "trainingUuid") == training) ++attempts;
    return JsonReply(200, Json{{"success", true},
                               {"data",
                                {{"attemptsCount", attempts},
                                 {"trainingsCompletedCount", course["trainingsCompletedCount"]},
                                 {"trainingsTotalCount", course["trainingsTotalCount"]}}}});
  }
  if (route == "GET /playlists/list") {
    const Json list = Playlists();
    return JsonReply(200, Json{{"success", true}, {"total", list.size()}, {"list", list}});
  }
  if (route == "GET /quick-trainings/list") {
    const Json list = Json::array({
        {{"uuid", "aa41da60-dce2-48b3-8c1c-1b3b088e1bb7"}, {"duration", 6}, {"isSoon", false}},
        {{"uuid", "e0923356-365c-40fa-b739-58b3be16f4e6"}, {"duration", 10}, {"isSoon", false}},
    });
    return JsonReply(200, Json{{"success", true}, {"total", list.size()}, {"list", list}});
  }
  if (route == "POST /quick-training-results/add") {
    const auto id = Text(body, "externalUuid");
    if (!id || !Text(body, "quickTrainingUuid")) return Failure(400, "quickTrainingUuid and externalUuid are needed");
    StoreOnce(user, "quickTraining", *id, body);
    // The answer is read as the session record of the run.
    const auto session = user.sessions.find(Text(body, "externalSessionId").value_or(""));
    // A copy, so that the success flag added below does not end up in the stored session.
    Json answer = session != user.sessions.end() ? session->second : Json::object();
    answer["success"] = true;
    return JsonReply(200, answer);
  }

  if (route == "POST /work-rest-cycles/add") {
    const auto id = Text(body, "externalUuid");
    if (!id || !Text(body, "externalSessionId")) return Failure(400, "externalSessionId and externalUuid are needed");
    Json cycle = body;
    // The server's clock, in UTC, replaces whatever the client may have sent under this key. As
    // StoreOnce keeps the first record, a repeated upload does not move a cycle to another day.
    cycle["receivedAt"] = static_cast<long long>(std::time(nullptr));
    StoreOnce(user, "workRest", *id, std::move(cycle));
    return Success();
  }
  if (route == "GET /work-rest-cycles/status" || route == "GET /work-rest-cycles/offline-availability") {
    // A cycle counts for the local day it was received on (its start time is the start
    // of the whole productivity run).
    std::vector<const Json*> cycles;
    std::map<std::string, int> perDay;
    const auto stored = user.uploads.find("workRest");
    if (stored != user.uploads.end()) {
      for (const auto& cycle : stored->second) {
        // The arrival time is shifted to local time before the comparison, as the period and the
        // day names are local.
        const long long at = cycle.value("receivedAt", 0LL) + offset;
        if (at < from || at > to) continue;
        cycles.push_back(&cycle);
        ++perDay[FormattedTime(at, "%Y-%m-%d")];
      }
    }
    if (route == "GET /work-rest-cycles/status") {
      // With no cycle in the period the count is the only field, and no average is computed.
      Json data{{"workRestCount", cycles.size()}};
      if (!cycles.empty()) {
        double rest = 0, work = 0, before = 0, after = 0;
        for (const Json* cycle : cycles) {
          rest += Number(*cycle, "restDuration").value_or(0);
          work += Number(*cycle, "workDuration").value_or(0);
          before += Number(*cycle, "fatigueBefore").value_or(0);
          after += Number(*cycle, "fatigueAfter").value_or(0);
        }
        const double n = static_cast<double>(cycles.size());
        data["restDuration"] = std::llround(rest / n);
        data["workDuration"] = std::llround(work / n);
        data["fatigueBefore"] = before / n;
        data["fatigueAfter"] = after / n;
        // The ratio of the sums equals the ratio of the averages: sums of 6 before and 3 after
        // give 0.5. It is 0 when the fatigue before adds up to nothing, which avoids dividing by
        // zero.
        data["fatigueCoefficient"] = before > 0 ? after / before : 0.0;
      }
      return JsonReply(200, Json{{"data", data}});
    }
    const std::string targetText = queryText("minimalDaysCountForPeriod");
    // The target is five days unless the query names another. Cycles on three days, however many
    // on each, give 3, which is below 5, so offline use is not available.
    const int target = targetText.empty() ? 5 : std::stoi(targetText);
    int days = 0;
    for (const auto& [day, count] : perDay)
      if (count > 0) ++days;
    return JsonReply(
        200,
        Json{{"data",
              {{"workRestDaysCount", days}, {"workRestDaysTarget", target}, {"isOfflineAvailable", days >= target}}}});
  }
  return Failure(404, "Not found");
}

FakeBackend::Reply BackendModel::Media(const std::string& name) const {
  // One plain file name inside the media folder: nothing else is served.
  const bool plain = !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
                     name != "." && name != ".." && name[0] != '.';
  if (!plain) return Failure(404, "Not found");
  std::filesystem::path file;
  for (const auto& folder : options_.mediaDirs) {
    std::error_code error;
    // symlink_status looks at the entry itself and does not follow it, so a symbolic link is not
    // served. The error code keeps a missing folder from throwing, and the search goes on with the
    // next one. The first folder that has the file wins.
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(folder / name, error))) {
      file = folder / name;
      break;
    }
  }
  if (file.empty()) return Failure(404, "Not found");
  // Binary mode keeps the bytes as they are. The file is read whole, and as this runs under
  // Answer's lock, other requests wait for it.
  std::ifstream in(file, std::ios::binary);
  Reply reply{200, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
  const auto extension = file.extension().string();
  // The extension is compared with its case, so ".MP3" is sent as a plain byte stream.
  reply.contentType = extension == ".mp3"   ? "audio/mpeg"
                      : extension == ".png" ? "image/png"
                                            : "application/octet-stream";
  return reply;
}

// A token counts for as long as accessTokens_ holds it, so erasing the entry ends it at once. A
// missing header, another scheme or an unknown token gives null, which Route answers with 401.
BackendModel::User* BackendModel::UserOfBearer(const std::string& authorization) {
  const std::string prefix = "Bearer ";
  if (authorization.rfind(prefix, 0) != 0) return nullptr;
  const auto it = accessTokens_.find(authorization.substr(prefix.size()));
  return it == accessTokens_.end() ? nullptr : UserByEmail(it->second);
}

// The address must already be trimmed and in lower case. The pointer leads into users_, so it is
// good only under the lock and until the account is deleted.
BackendModel::User* BackendModel::UserByEmail(const std::string& email) {
  const auto it = users_.find(email);
  return it == users_.end() ? nullptr : &it->second;
}

// Creates an access token and a refresh token for the user and enters them in the three token
// maps. RevokeTokens and the refresh route rely on those maps agreeing.
BackendModel::Json BackendModel::IssuePair(User& user) {
  ++issued_;
  const long long now = static_cast<long long>(std::time(nullptr));
  const Json header{{"alg", "HS256"}, {"typ", "JWT"}};
  // The counter in `jti` keeps two tokens of the same user apart when both are issued within one
  // second; otherwise they would be the same text and share one map entry. The expiry is set one
  // hour after the issue.
  const Json payload{{"id", user.id}, {"iat", now}, {"exp", now + 3600}, {"jti", std::to_string(issued_)}};
  const std::string signedPart = Base64Url(header.dump()) + "." + Base64Url(payload.dump());
  // The signature covers the encoded header and payload with the dot between them, as a JSON Web
  // Token requires.
  const std::string access = signedPart + "." + Base64Url(HmacSha256(signingKey_, signedPart));
  char refresh[64];
  // The counter makes each refresh token unique and the two random numbers add 32 hex digits. Even
  // a 19-digit counter needs 53 characters and the end mark, which fits the 64 bytes.
  std::snprintf(refresh, sizeof refresh, "r%lld.%016llx%016llx", issued_, static_cast<unsigned long long>(random_()),
                static_cast<unsigned long long>(random_()));
  accessTokens_[access] = user.email;
  refreshTokens_[refresh] = user.email;
  // This link lets a refresh drop the access token that was issued together with it.
  accessOfRefresh_[refresh] = access;
  return Json{{"accessToken", access}, {"refreshToken", refresh}, {"success", true}};
}

void BackendModel::RevokeTokens(const User& user) {
  std::erase_if(accessTokens_, [&](const auto& entry) { return entry.second == user.email; });
  for (auto it = refreshTokens_.begin(); it != refreshTokens_.end();) {
    if (it->second == user.email) {
      // The link is erased first because its key is read from the entry that the next line
      // removes. The loop is written by hand for this second erase.
      accessOfRefresh_.erase(it->first);
      it = refreshTokens_.erase(it);
    } else {
      ++it;
    }
  }
}

// Both limits are included, so a code has six digits and no leading zero, and it survives being
// sent as a JSON number.
int BackendModel::NewCode() { return std::uniform_int_distribution<int>(100000, 999999)(random_); }

// Files a record under its kind unless that kind already has the id; the first record then stays
// as it is. The routes report success in both cases, so a client can send an upload again after a
// lost answer.
bool BackendModel::StoreOnce(User& user, const std::string& kind, const std::string& id, Json record) {
  // The kind is part of the key, so the same id may occur once in each kind.
  if (user.seen[kind + "\n" + id]) return false;
  user.seen[kind + "\n" + id] = true;
  user.uploads[kind].push_back(std::move(record));
  return true;
}

BackendModel::Json BackendModel::Profile(const User& user) const {
  Json data{{"uuid", user.uuid}, {"firstName", user.firstName}, {"lastName", user.lastName}, {"email", user.email}};
  // Country, gender and age group are stored as uuids and sent as the full list entries. One that
  // is unset or unknown is left out of the profile.
  if (const Json* country = FindByUuid(Countries(), user.countryUuid)) data["country"] = *country;
  if (const Json* gender = FindByUuid(Genders(), user.genderUuid)) data["gender"] = *gender;
  if (const Json* ageGroup = FindByUuid(AgeGroups(), user.ageGroupUuid)) data["ageGroup"] = *ageGroup;
  if (user.setting.is_object()) data["setting"] = user.setting;
  return data;
}

// Works out the course state from the stored progress records at each call. Nothing is cached, so
// an upload shows up in the next answer.
BackendModel::Json BackendModel::Courses(const User& user) const {
  // Groups the records by training. The pointers lead into the user's uploads, which stay
  // unchanged during the call.
  std::map<std::string, std::vector<const Json*>> progressOf;
  if (const auto stored = user.uploads.find("course"); stored != user.uploads.end())
    for (const auto& item : stored->second) progressOf[Text(item, "trainingUuid").value_or("")].push_back(&item);
  const bool started = !progressOf.empty();
  Json trainings = Json::array();
  int completed = 0;
  for (const auto& training : kTrainings) {
    Json progresses = Json::array();
    bool successful = false;
    const auto found = progressOf.find(training.uuid);
    for (const Json* item : found == progressOf.end() ? std::vector<const Json*>() : found->second) {
      const bool ok = item->value("isSuccessful", false);
      // One successful attempt is enough; a later failure does not take it back.
      successful = successful || ok;
      progresses.push_back({{"timezoneOffset", "+00:00"},
                            {"finishedAt", Text(*item, "finishedAt").value_or("")},
                            {"trainingResultPercent", Number(*item, "trainingResultPercent").value_or(0)},
                            {"trainingRelaxationAvg", Number(*item, "trainingRelaxationAvg").value_or(0)},
                            {"sessionBaselineAvg", Number(*item, "sessionBaselineAvg").value_or(0)},
                            {"isSuccessful", ok}});
    }
    // Counts trainings and not attempts, so `completed` cannot exceed the number of trainings in
    // the catalogue.
    if (successful) ++completed;
    trainings.push_back({{"uuid", training.uuid},
                         {"name", training.name},
                         {"description", training.description},
                         {"duration", training.duration},
                         {"retryDelayHours", 0},
                         {"delay", 0},
                         {"progresses", progresses},
                         {"retries", progresses.size()},
                         {"isFinished", !progresses.empty()},
                         {"isSuccessful", successful},
                         {"focusState", 0}});
  }
  const int total = static_cast<int>(std::size(kTrainings));
  Json course{{"uuid", kCourseUuid},
              {"name", "Stress resistance"},
              {"description", "Three trainings that teach you to find calm and keep it."},
              {"retryDelayHours", 0},
              {"timeToFailHours", 72},
              {"trainingsTotalCount", total},
              {"trainingsCompletedCount", completed}};
  const char* status = completed == total ? "COMPLETED" : "IN_PROGRESS";
  // Before the first progress record there is no status and profileCourses is empty. After one
  // success of three the status is IN_PROGRESS, and with three it is COMPLETED.
  if (started) course["status"] = status;
  course["trainings"] = trainings;
  course["profileCourses"] =
      started ? Json::array({{{"trainingsCompletedCount", completed}, {"status", status}}}) : Json::array();
  return Json::array({course});
}

BackendModel::Json BackendModel::Playlists() const {
  // Tracks that come with the application (assetPath), with the backend's media
  // addresses for the sample and the cover.
  auto track = [&](int order, const char* name, const char* change, const char* file) {
    // `file` is used twice: under the backend's media path and under the application's own audio
    // folder, so both must use the same file name.
    return Json{{"trackOrder", order},
                {"track",
                 {{"name", name},
                  {"settings", {{"change", change}}},
                  {"url", baseUrl_ + "/media/" + file},
                  {"assetPath", std::string("audio/") + file},
                  {"translationLanguages", Json::array()}}}};
  };
  auto playlist = [&](const char* name, const char* sound, const char* sample, const char* image, Json tracks,
                      const char* type = "training") {
    return Json{
        {"name", name},
        {"description", std::string(name) + " for the training"},
        {"lastUpdate", "2026-01-01T00:00:00"},
        {"sampleUrl", baseUrl_ + "/media/" + sample},
        {"imageUrl", baseUrl_ + "/media/" + image},
        {"playlistTracks", std::move(tracks)},
        {"translationLanguages",
         {Translation("en", "English", name), Translation("es", "Español", name), Translation("ru", "Русский", name)}},
        {"bciSound", sound},
        {"training_type", type}};
  };
  // Birds has one track for positive and one for negative feedback, while the other two play a
  // single background track. Harp is the one that replaces the default "training" type.
  return Json::array({
      playlist("Birds", "birds", "birds_sample_birds.mp3", "course_stressresistance_card.png",
               Json::array({track(1, "Birds positive", "positive_feedback", "birds_positive.mp3"),
                            track(2, "Birds negative", "negative_feedback", "birds_negative.mp3")})),
      playlist("Sea", "sea", "sample_seaAndPort.mp3", "course_stressresistance_card.png",
               Json::array({track(1, "Sea", "background", "sea_ct.mp3")})),
      // The full reboot's music, for the trainings before sleep.
      playlist("Harp", "harp", "sample_harpAndCrowd.mp3", "course_stressresistance_card.png",
               Json::array({track(1, "Harp", "background", "harp_ct.mp3")}), "sleeping"),
  });
}

BackendModel::Json BackendModel::Statistics(const User& user) const {
  long long minutes = 0;
  for (const auto& [id, session] : user.sessions) {
    const auto start = ParsedTime(Text(session, "startTime").value_or(""));
    const auto end = ParsedTime(Text(session, "endTime").value_or(""));
    // Each session is cut to whole minutes before adding, so two of 90 seconds count as 2 and not
    // 3. A session without a readable end, or with an end not after its start, adds nothing.
    if (start && end && *end > *start) minutes += (*end - *start) / 60;
  }
  Json states = Json::object();
  if (const auto stored = user.uploads.find("state"); stored != user.uploads.end()) {
    for (const auto& sample : stored->second) {
      if (Text(sample, "type") != "COMMON") continue;
      // Counts the samples that mention a state, whatever value they give it.
      for (const auto& [name, value] : sample["states"].items()) states[name] = states.value(name, 0) + 1;
    }
  }
  const long long count = static_cast<long long>(user.sessions.size());
  // The rank is a formula on the session count: 3 sessions give 40 + 15 = 55, and from 11 sessions
  // on it stays at 95. The minutes are divided by 60.0 to keep the fraction, so 90 minutes are 1.5
  // hours.
  return Json{{"totalCount", count},
              {"totalHours", minutes / 60.0},
              {"totalMinutes", minutes},
              {"rankPercentile", count == 0 ? 0 : std::min<long long>(95, 40 + 5 * count)},
              {"states", states}};
}

}  // namespace lumaro::test
