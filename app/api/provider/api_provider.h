/*
 * Declares the backend operations as an abstract interface and implements them over HTTP, with
 * results delivered by callback. Control runs from an operation through post or read to send and
 * the HttpClient; the answer comes back as an HttpResult, which readRecord or readOptionalRecord
 * turns into a typed value or an ApiError. Parsing exceptions derived from std::exception are
 * converted there, so callers look at one result type for transport and format failures alike.
 * Adding an operation takes a pure virtual in ApiProvider, an override in RestApiProvider and a
 * record type with a static fromJson.
 */
#pragma once

// The backend's REST client: one operation per endpoint, each following the common
// request frame (method and path of the endpoint, the record's JSON form as body for
// POST and PUT or as query for GET, the combined base URL, a JSON answer read by the
// result record). A failed request fails with the HTTP client's error; a body that does
// not fit the record with a type error; a JSON null body with a null-value error, except
// the two /status operations, which then answer none. UI thread only.

#include <memory>

#include "app/api/http/http_client.h"
#include "app/api/service/api_error.h"
#include "app/api/service/base_api_service.h"

namespace api {

// Reads an answer into T, mapping every failure to the caller's error model.
template <typename T>
ApiResult<T> readRecord(const HttpResult& result) {
  // Must come first, because a failed result has no data to read. The whole HttpError travels
  // along as the third member, so a caller can still pass it to isAuthenticationFailure; the two
  // parsing errors below have none.
  if (!result) return std::unexpected(ApiError{ApiError::Kind::http, result.error().message, result.error()});
  try {
    // Null is not tested here: a null body becomes a null-value error only if T::fromJson throws
    // NullValueError for it. The same error can come from a null found deeper in the record, if
    // fromJson throws it there.
    return T::fromJson(result->data);
  } catch (const NullValueError& e) {
    // Handlers are tried in order, so this one has to stay ahead of std::exception; otherwise a
    // NullValueError derived from it would be reported as Kind::type.
    return std::unexpected(ApiError{ApiError::Kind::nullValue, QString::fromUtf8(e.what()), std::nullopt});
  } catch (const std::exception& e) {
    // Catches whatever else fromJson throws from the std::exception family, such as a missing key
    // or a wrong value type. An exception outside that family would leave through the HTTP
    // callback.
    return std::unexpected(ApiError{ApiError::Kind::type, QString::fromUtf8(e.what()), std::nullopt});
  }
}

// The same where a JSON null body answers none.
template <typename T>
ApiResult<std::optional<T>> readOptionalRecord(const HttpResult& result) {
  // The result is tested before its data is touched, since a failed one has no value. The return
  // is a success holding an empty optional, so callers check first for an error and then for a
  // value.
  if (result && result->data.is_null()) return std::optional<T>();
  // Failed requests and non-null bodies both end up here, which keeps the error mapping in one
  // place.
  auto record = readRecord<T>(result);
  // The error is wrapped again because ApiResult<T> and ApiResult<std::optional<T>> are different
  // types, even though they carry the same ApiError.
  if (!record) return std::unexpected(record.error());
  return std::optional<T>(std::move(*record));
}

// The query of checkSoftwareVersions; absent values are left out.
struct VersionsQuery {
  // In all four members nullopt means not given, which differs from an empty string: toJson writes
  // null for the first and an empty string for the second. A default-constructed query gives none
  // of them.
  std::optional<QString> version;
  std::optional<QString> os;
  std::optional<QString> type;
  std::optional<QString> name;
  OrderedJson toJson() const;
};

// The seam between callers and transport: code that holds an ApiProvider depends on neither
// HttpClient nor URLs. Each operation returns nothing and reports through done, so success and
// failure both have to be handled in the callback.
class ApiProvider {
 public:
  // Lets an implementation be destroyed through an ApiProvider pointer; without a virtual
  // destructor that would be undefined behaviour.
  virtual ~ApiProvider() = default;
  virtual void refreshToken(const RefreshRequest& request, ApiCallback<RefreshResponse> done) = 0;
  // Three outcomes reach the callback here and in checkSoftwareVersions: an error, a success
  // without a value, and a success with a record.
  virtual void checkFirmware(ApiCallback<std::optional<ApplicationVersionResponse>> done) = 0;
  virtual void checkSoftwareVersions(const VersionsQuery& query, ApiCallback<std::optional<VersionsModel>> done) = 0;
  // Sends the same DbSession record as updateSession. The REST client creates with POST and
  // updates with PUT on a separate path, so the caller has to know which one applies.
  virtual void postSession(const DbSession& session, ApiCallback<DefaultResponse> done) = 0;
  virtual void updateSession(const DbSession& session, ApiCallback<DefaultResponse> done) = 0;
  virtual void sessionsNFBsAdd(const SessionNFBsRequest& request, ApiCallback<DefaultResponse> done) = 0;
  virtual void sessionsStateAdd(const SessionStatesRequest& request, ApiCallback<DefaultResponse> done) = 0;
  virtual void getDocuments(const DocumentsRequest& request, ApiCallback<DocumentsResponse> done) = 0;
  virtual void authDeviceSerialNumber(const DeviceVerificationRequest& request,
                                      ApiCallback<DeviceVerificationResponse> done) = 0;
  virtual void signIn(const SignInRequest& request, ApiCallback<SignInResponse> done) = 0;
  virtual void signUp(const SignUpRequest& request, ApiCallback<SignUpResponse> done) = 0;
  virtual void authValidateCode(const EmailWithCodeRequest& request, ApiCallback<DefaultResponse> done) = 0;
  virtual void authEmailConfirm(const EmailWithCodeRequest& request, ApiCallback<DefaultResponse> done) = 0;
  virtual void forgot(const ForgotRequest& request, ApiCallback<DefaultResponse> done) = 0;
  virtual void authRecover(const EmailRequest& request, ApiCallback<DefaultResponse> done) = 0;
  virtual void authRecoverConfirm(const EmailWithCodeRequest& request, ApiCallback<DefaultResponse> done) = 0;
  virtual void setPassword(const SetPasswordRequest& request, ApiCallback<DefaultResponse> done) = 0;
  virtual void profileView(ApiCallback<ProfileResponse> done) = 0;
  virtual void profileUpdate(const ProfileUpdateRequest& request, ApiCallback<ProfileResponse> done) = 0;
  virtual void deleteProfile(ApiCallback<DefaultResponse> done) = 0;
  virtual void getAgeGroups(ApiCallback<SortResponse<UUIDItem>> done) = 0;
  virtual void getGenders(ApiCallback<SortResponse<UUIDItem>> done) = 0;
  virtual void getCountries(ApiCallback<SortResponse<IDItem>> done) = 0;
  virtual void getSessionStatistics(ApiCallback<StateStatisticsResponse> done) = 0;
  virtual void lastIapfIafStats(const PeriodRequest& request, ApiCallback<AvgiAPFiAFByPeriodResponse> done) = 0;
  virtual void getAvgIapfIafStatsFromAllTime(ApiCallback<AvgIapfIafFromAllTimeResponse> done) = 0;
  virtual void getAvgIapfStats(const PeriodRequest& request, ApiCallback<AvgiAPFiAFByPeriodResponse> done) = 0;
  virtual void getFatigueStatisticsSlots(const AcFatigueSlotRequest& request,
                                         ApiCallback<SortResponse<AcFatigueSlotData>> done) = 0;
  virtual void getCourses(ApiCallback<CourseResponse> done) = 0;
  virtual void sendCourseProgress(const ProfileCourseProgressRequest& request,
                                  ApiCallback<ProfileCourseProgressResponse> done) = 0;
  virtual void getPlaylists(ApiCallback<SortResponse<Playlist>> done) = 0;
  virtual void getQuickTrainings(ApiCallback<SortResponse<QuickTraining>> done) = 0;
  // Answers with a DbSession instead of the DefaultResponse that the session uploads return.
  virtual void addQuickTrainingResult(const QuickTrainingResultsAddRequest& request, ApiCallback<DbSession> done) = 0;
  virtual void addWorkRestCycle(const WorkRestCycleAddRequest& request, ApiCallback<DefaultResponse> done) = 0;
  virtual void getWorkRestCyclesStats(const WorkRestCycleStatsRequest& request,
                                      ApiCallback<WorkRestCycleStatsResponse> done) = 0;
  virtual void getWorkRestCyclesOffline(const WorkRestCycleStatsOfflineRequest& request,
                                        ApiCallback<WorkRestCycleOfflineAvailabilityResponse> done) = 0;
};

// The base URL a request goes to: the client's when the provider's is blank; the
// provider's when it is absolute; else the provider's resolved against the client's.
QString combineBaseUrls(const QString& clientBaseUrl, const QString& providerBaseUrl);

// The REST client over the shared HTTP client.
class RestApiProvider final : public ApiProvider {
 public:
  // The base URL may be blank, relative or absolute. It is combined with the client's at each
  // request, not here, so a malformed value shows up only when a request is sent.
  RestApiProvider(std::shared_ptr<HttpClient> client, QString baseUrl);

  // Returns the provider's own value as it was given, which can be blank or relative. For the URL
  // a request really uses, combine it with the client's through combineBaseUrls.
  const QString& baseUrl() const { return baseUrl_; }

  void refreshToken(const RefreshRequest& request, ApiCallback<RefreshResponse> done) override;
  void checkFirmware(ApiCallback<std::optional<ApplicationVersionResponse>> done) override;
  void checkSoftwareVersions(const VersionsQuery& query, ApiCallback<std::optional<VersionsModel>> done) override;
  void postSession(const DbSession& session, ApiCallback<DefaultResponse> done) override;
  void updateSession(const DbSession& session, ApiCallback<DefaultResponse> done) override;
  void sessionsNFBsAdd(const SessionNFBsRequest& request, ApiCallback<DefaultResponse> done) override;
  void sessionsStateAdd(const SessionStatesRequest& request, ApiCallback<DefaultResponse> done) override;
  void getDocuments(const DocumentsRequest& request, ApiCallback<DocumentsResponse> done) override;
  void authDeviceSerialNumber(const DeviceVerificationRequest& request,
                              ApiCallback<DeviceVerificationResponse> done) override;
  void signIn(const SignInRequest& request, ApiCallback<SignInResponse> done) override;
  void signUp(const SignUpRequest& request, ApiCallback<SignUpResponse> done) override;
  void authValidateCode(const EmailWithCodeRequest& request, ApiCallback<DefaultResponse> done) override;
  void authEmailConfirm(const EmailWithCodeRequest& request, ApiCallback<DefaultResponse> done) override;
  void forgot(const ForgotRequest& request, ApiCallback<DefaultResponse> done) override;
  void authRecover(const EmailRequest& request, ApiCallback<DefaultResponse> done) override;
  void authRecoverConfirm(const EmailWithCodeRequest& request, ApiCallback<DefaultResponse> done) override;
  void setPassword(const SetPasswordRequest& request, ApiCallback<DefaultResponse> done) override;
  void profileView(ApiCallback<ProfileResponse> done) override;
  void profileUpdate(const ProfileUpdateRequest& request, ApiCallback<ProfileResponse> done) override;
  void deleteProfile(ApiCallback<DefaultResponse> done) override;
  void getAgeGroups(ApiCallback<SortResponse<UUIDItem>> done) override;
  void getGenders(ApiCallback<SortResponse<UUIDItem>> done) override;
  void getCountries(ApiCallback<SortResponse<IDItem>> done) override;
  void getSessionStatistics(ApiCallback<StateStatisticsResponse> done) override;
  void lastIapfIafStats(const PeriodRequest& request, ApiCallback<AvgiAPFiAFByPeriodResponse> done) override;
  void getAvgIapfIafStatsFromAllTime(ApiCallback<AvgIapfIafFromAllTimeResponse> done) override;
  void getAvgIapfStats(const PeriodRequest& request, ApiCallback<AvgiAPFiAFByPeriodResponse> done) override;
  void getFatigueStatisticsSlots(const AcFatigueSlotRequest& request,
                                 ApiCallback<SortResponse<AcFatigueSlotData>> done) override;
  void getCourses(ApiCallback<CourseResponse> done) override;
  void sendCourseProgress(const ProfileCourseProgressRequest& request,
                          ApiCallback<ProfileCourseProgressResponse> done) override;
  void getPlaylists(ApiCallback<SortResponse<Playlist>> done) override;
  void getQuickTrainings(ApiCallback<SortResponse<QuickTraining>> done) override;
  void addQuickTrainingResult(const QuickTrainingResultsAddRequest& request, ApiCallback<DbSession> done) override;
  void addWorkRestCycle(const WorkRestCycleAddRequest& request, ApiCallback<DefaultResponse> done) override;
  void getWorkRestCyclesStats(const WorkRestCycleStatsRequest& request,
                              ApiCallback<WorkRestCycleStatsResponse> done) override;
  void getWorkRestCyclesOffline(const WorkRestCycleStatsOfflineRequest& request,
                                ApiCallback<WorkRestCycleOfflineAvailabilityResponse> done) override;

 private:
  // A body matters only for POST and PUT, and nullopt with either of them sends an empty object.
  // The query is independent of the method and is passed on as given.
  void send(const QString& method, const QString& path, std::optional<OrderedJson> body,
            std::vector<std::pair<QString, QString>> query, HttpCallback done);
  // For operations with a body and no query. Despite its name it serves PUT as well, and the
  // method has to be one of these two, because send drops the body for others.
  template <typename T>
  void post(const QString& method, const QString& path, const OrderedJson& body, ApiCallback<T> done) {
    // The lambda owns done and does not capture the provider, so handling the answer reads none of
    // its members. The body is copied into the optional, so the caller's JSON need not outlive the
    // call.
    send(method, path, body, {}, [done = std::move(done)](HttpResult result) { done(readRecord<T>(result)); });
  }
  // For operations without a body: GET with or without a query, and the DELETE of deleteProfile. T
  // has to be named by the caller, as it selects the fromJson that reads the answer.
  template <typename T>
  void read(const QString& method, const QString& path, std::vector<std::pair<QString, QString>> query,
            ApiCallback<T> done) {
    // The nullopt body is right for GET and DELETE only; with POST or PUT, send would turn it into
    // an empty object.
    send(method, path, std::nullopt, std::move(query),
         [done = std::move(done)](HttpResult result) { done(readRecord<T>(result)); });
  }

  // Shared ownership keeps the client alive as long as the provider exists. It is assigned only in
  // the constructor.
  std::shared_ptr<HttpClient> client_;
  // Kept untrimmed and uncombined; combineBaseUrls does both on each request.
  QString baseUrl_;
};

}  // namespace api
