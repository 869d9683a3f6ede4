/*
 * Turns each typed backend call into one HTTP request and hands the answer back through a
 * callback. An operation picks the method, path and answer record, then passes its JSON to the
 * header's post or read template; both end in send, which fills the request options and gives them
 * to the shared HttpClient. The two /status operations call send directly because they need the
 * reader that accepts a null body. The provider changes no state of its own between calls.
 * TokenInterceptor matches several of these path literals, so changing one here can change which
 * token it carries and what a 401 does.
 */
#include "app/api/provider/api_provider.h"

namespace api {

// Writes all four keys whatever is set: an absent member becomes JSON null, while an empty string
// stays an empty string. With only os set, version, type and name are null. Nothing is left out at
// this stage; that falls to the queryFrom call in checkSoftwareVersions.
OrderedJson VersionsQuery::toJson() const {
  OrderedJson out = OrderedJson::object();
  out["version"] = version ? OrderedJson(version->toStdString()) : OrderedJson();
  out["os"] = os ? OrderedJson(os->toStdString()) : OrderedJson();
  out["type"] = type ? OrderedJson(type->toStdString()) : OrderedJson();
  out["name"] = name ? OrderedJson(name->toStdString()) : OrderedJson();
  return out;
}

// Works on strings alone and reads no provider state, so send can call it anew for each request
// with the client's current base URL.
QString combineBaseUrls(const QString& clientBaseUrl, const QString& providerBaseUrl) {
  // A provider URL made only of spaces counts as blank. The client's URL is then returned exactly
  // as given, without a pass through QUrl.
  if (providerBaseUrl.trimmed().isEmpty()) return clientBaseUrl;
  const QUrl provider(providerBaseUrl.trimmed());
  // Relative means without a scheme, so a bare host name is taken as a path. Resolving replaces
  // what follows the last slash of the client's path: v2 against /api/ gives /api/v2, but against
  // /api it gives /v2. A provider value of /v2 gives /v2 in both cases.
  if (provider.isRelative()) return QUrl(clientBaseUrl).resolved(provider).toString();
  // An absolute provider URL replaces the client's origin too. When the two origins differ,
  // TokenInterceptor removes the authorization header, so these requests carry no bearer token.
  return provider.toString();
}

// The client must not be null, since send dereferences it without a check. The base URL is kept as
// given and is neither validated nor combined here.
RestApiProvider::RestApiProvider(std::shared_ptr<HttpClient> client, QString baseUrl)
    : client_(std::move(client)), baseUrl_(std::move(baseUrl)) {}

// The one place where requests are built; the header's templates and the /status operations all
// come through it. It reads nothing from the answer: done gets the raw HttpResult, and the
// caller's lambda turns it into a record.
void RestApiProvider::send(const QString& method, const QString& path, std::optional<OrderedJson> body,
                           std::vector<std::pair<QString, QString>> query, HttpCallback done) {
  RequestOptions options = client_->newRequest(method, path);
  // Overrides whatever base URL newRequest put in, so the provider's own URL takes effect for this
  // request without changing the client's options.
  options.baseUrl = combineBaseUrls(client_->options().baseUrl, baseUrl_);
  options.queryParameters = std::move(query);
  // Only POST and PUT carry a body. Without one they send an empty JSON object, and a body passed
  // along with any other method is dropped here.
  if (method == QLatin1String("POST") || method == QLatin1String("PUT"))
    options.data = body.value_or(OrderedJson::object());
  // The readers work on parsed JSON in the result's data, so the answer has to be requested as
  // JSON.
  options.responseType = ResponseType::json;
  client_->fetch(std::move(options), std::move(done));
}

// TokenInterceptor compares this path exactly and passes its 401 straight on. Under another path,
// a refused refresh would itself start a refresh.
void RestApiProvider::refreshToken(const RefreshRequest& request, ApiCallback<RefreshResponse> done) {
  post<RefreshResponse>(QStringLiteral("POST"), QStringLiteral("/auth/refresh"), request.toJson(), std::move(done));
}

// Uses send instead of read because a null body is a valid answer here and has to reach the caller
// as an empty optional, not as an error.
void RestApiProvider::checkFirmware(ApiCallback<std::optional<ApplicationVersionResponse>> done) {
  send(QStringLiteral("GET"), QStringLiteral("/status"), std::nullopt, {},
       [done = std::move(done)](HttpResult result) { done(readOptionalRecord<ApplicationVersionResponse>(result)); });
}

// Same endpoint as checkFirmware; the query and the answer record are what differ.
void RestApiProvider::checkSoftwareVersions(const VersionsQuery& query,
                                            ApiCallback<std::optional<VersionsModel>> done) {
  send(QStringLiteral("GET"), QStringLiteral("/status"), std::nullopt, RequestOptions::queryFrom(query.toJson(), true),
       [done = std::move(done)](HttpResult result) { done(readOptionalRecord<VersionsModel>(result)); });
}

// For this path and /sessions/update, TokenInterceptor parses the body back into a DbSession to
// find the stored session. It looks one up only if startTime or endTime is present, so toJson has
// to keep those and externalSessionId.
void RestApiProvider::postSession(const DbSession& session, ApiCallback<DefaultResponse> done) {
  post<DefaultResponse>(QStringLiteral("POST"), QStringLiteral("/sessions/add"), session.toJson(), std::move(done));
}

void RestApiProvider::updateSession(const DbSession& session, ApiCallback<DefaultResponse> done) {
  post<DefaultResponse>(QStringLiteral("PUT"), QStringLiteral("/sessions/update"), session.toJson(), std::move(done));
}

// The interceptor reads externalSessionId from this body through SessionNFBsRequest::fromJson, so
// the request must survive the trip through JSON. sessionsStateAdd depends on the same with its
// own request type.
void RestApiProvider::sessionsNFBsAdd(const SessionNFBsRequest& request, ApiCallback<DefaultResponse> done) {
  post<DefaultResponse>(QStringLiteral("POST"), QStringLiteral("/sessions-nfbs/add"), request.toJson(),
                        std::move(done));
}

void RestApiProvider::sessionsStateAdd(const SessionStatesRequest& request, ApiCallback<DefaultResponse> done) {
  post<DefaultResponse>(QStringLiteral("POST"), QStringLiteral("/sessions-states/add"), request.toJson(),
                        std::move(done));
}

// Passes false to queryFrom, as the fatigue slots and offline availability calls do; the software
// version, period and cycle statistics calls pass true. Choose the flag per endpoint when copying
// one of these.
void RestApiProvider::getDocuments(const DocumentsRequest& request, ApiCallback<DocumentsResponse> done) {
  read<DocumentsResponse>(QStringLiteral("GET"), QStringLiteral("/auth/documents"),
                          RequestOptions::queryFrom(request.toJson(), false), std::move(done));
}

void RestApiProvider::authDeviceSerialNumber(const DeviceVerificationRequest& request,
                                             ApiCallback<DeviceVerificationResponse> done) {
  post<DeviceVerificationResponse>(QStringLiteral("POST"), QStringLiteral("/auth/device-serial-numbers"),
                                   request.toJson(), std::move(done));
}

void RestApiProvider::signIn(const SignInRequest& request, ApiCallback<SignInResponse> done) {
  post<SignInResponse>(QStringLiteral("POST"), QStringLiteral("/auth/signin"), request.toJson(), std::move(done));
}

// The version segment belongs to this one path, not to the base URL, so the other operations are
// unaffected by it.
void RestApiProvider::signUp(const SignUpRequest& request, ApiCallback<SignUpResponse> done) {
  post<SignUpResponse>(QStringLiteral("POST"), QStringLiteral("/auth/v2/signup"), request.toJson(), std::move(done));
}

// Shares its request and answer types with authEmailConfirm and authRecoverConfirm. Only the path
// tells the three apart, so the compiler will not notice if they are swapped.
void RestApiProvider::authValidateCode(const EmailWithCodeRequest& request, ApiCallback<DefaultResponse> done) {
  post<DefaultResponse>(QStringLiteral("POST"), QStringLiteral("/auth/validate-code"), request.toJson(),
                        std::move(done));
}

void RestApiProvider::authEmailConfirm(const EmailWithCodeRequest& request, ApiCallback<DefaultResponse> done) {
  post<DefaultResponse>(QStringLiteral("POST"), QStringLiteral("/auth/email-confirm"), request.toJson(),
                        std::move(done));
}

void RestApiProvider::forgot(const ForgotRequest& request, ApiCallback<DefaultResponse> done) {
  post<DefaultResponse>(QStringLiteral("POST"), QStringLiteral("/auth/forgot"), request.toJson(), std::move(done));
}

void RestApiProvider::authRecover(const EmailRequest& request, ApiCallback<DefaultResponse> done) {
  post<DefaultResponse>(QStringLiteral("POST"), QStringLiteral("/auth/recover"), request.toJson(), std::move(done));
}

void RestApiProvider::authRecoverConfirm(const EmailWithCodeRequest& request, ApiCallback<DefaultResponse> done) {
  post<DefaultResponse>(QStringLiteral("POST"), QStringLiteral("/auth/recover/confirm"), request.toJson(),
                        std::move(done));
}

void RestApiProvider::setPassword(const SetPasswordRequest& request, ApiCallback<DefaultResponse> done) {
  post<DefaultResponse>(QStringLiteral("POST"), QStringLiteral("/auth/setpassword"), request.toJson(), std::move(done));
}

void RestApiProvider::profileView(ApiCallback<ProfileResponse> done) {
  read<ProfileResponse>(QStringLiteral("GET"), QStringLiteral("/profiles/view"), {}, std::move(done));
}

void RestApiProvider::profileUpdate(const ProfileUpdateRequest& request, ApiCallback<ProfileResponse> done) {
  post<ProfileResponse>(QStringLiteral("PUT"), QStringLiteral("/profiles/update"), request.toJson(), std::move(done));
}

// Goes through read, so the DELETE has neither body nor query. TokenInterceptor passes on a 401
// for this path at once, with no token refresh and no repeat.
void RestApiProvider::deleteProfile(ApiCallback<DefaultResponse> done) {
  read<DefaultResponse>(QStringLiteral("DELETE"), QStringLiteral("/profiles/delete"), {}, std::move(done));
}

void RestApiProvider::getAgeGroups(ApiCallback<SortResponse<UUIDItem>> done) {
  read<SortResponse<UUIDItem>>(QStringLiteral("GET"), QStringLiteral("/auth/age-groups"), {}, std::move(done));
}

void RestApiProvider::getGenders(ApiCallback<SortResponse<UUIDItem>> done) {
  read<SortResponse<UUIDItem>>(QStringLiteral("GET"), QStringLiteral("/auth/genders"), {}, std::move(done));
}

// The limit is written into the path literal, so the query list stays empty. Items are read as
// IDItem, unlike the UUIDItem lists of age groups and genders.
void RestApiProvider::getCountries(ApiCallback<SortResponse<IDItem>> done) {
  read<SortResponse<IDItem>>(QStringLiteral("GET"), QStringLiteral("/auth/countries?limit=200"), {}, std::move(done));
}

void RestApiProvider::getSessionStatistics(ApiCallback<StateStatisticsResponse> done) {
  read<StateStatisticsResponse>(QStringLiteral("GET"), QStringLiteral("/sessions/statistics"), {}, std::move(done));
}

// Takes the same request and answer types as getAvgIapfStats; the path alone selects which
// statistics come back.
void RestApiProvider::lastIapfIafStats(const PeriodRequest& request, ApiCallback<AvgiAPFiAFByPeriodResponse> done) {
  read<AvgiAPFiAFByPeriodResponse>(QStringLiteral("GET"), QStringLiteral("/sessions/statistics/last-iapf-iaf"),
                                   RequestOptions::queryFrom(request.toJson(), true), std::move(done));
}

void RestApiProvider::getAvgIapfIafStatsFromAllTime(ApiCallback<AvgIapfIafFromAllTimeResponse> done) {
  read<AvgIapfIafFromAllTimeResponse>(QStringLiteral("GET"), QStringLiteral("/sessions/statistics/avg-iapf-iaf"), {},
                                      std::move(done));
}

void RestApiProvider::getAvgIapfStats(const PeriodRequest& request, ApiCallback<AvgiAPFiAFByPeriodResponse> done) {
  read<AvgiAPFiAFByPeriodResponse>(QStringLiteral("GET"), QStringLiteral("/sessions/statistics/avg-iapf-iaf-by-period"),
                                   RequestOptions::queryFrom(request.toJson(), true), std::move(done));
}

void RestApiProvider::getFatigueStatisticsSlots(const AcFatigueSlotRequest& request,
                                                ApiCallback<SortResponse<AcFatigueSlotData>> done) {
  read<SortResponse<AcFatigueSlotData>>(QStringLiteral("GET"), QStringLiteral("/sessions-nfbs/fatigue-statistic/slots"),
                                        RequestOptions::queryFrom(request.toJson(), false), std::move(done));
}

void RestApiProvider::getCourses(ApiCallback<CourseResponse> done) {
  read<CourseResponse>(QStringLiteral("GET"), QStringLiteral("/profile-courses/list"), {}, std::move(done));
}

// TokenInterceptor has no fixed path for this upload. It can tie it to stored work only through an
// externalSessionId or externalUuid in the body.
void RestApiProvider::sendCourseProgress(const ProfileCourseProgressRequest& request,
                                         ApiCallback<ProfileCourseProgressResponse> done) {
  post<ProfileCourseProgressResponse>(QStringLiteral("POST"), QStringLiteral("/profile-course-progresses/training"),
                                      request.toJson(), std::move(done));
}

void RestApiProvider::getPlaylists(ApiCallback<SortResponse<Playlist>> done) {
  read<SortResponse<Playlist>>(QStringLiteral("GET"), QStringLiteral("/playlists/list"), {}, std::move(done));
}

void RestApiProvider::getQuickTrainings(ApiCallback<SortResponse<QuickTraining>> done) {
  read<SortResponse<QuickTraining>>(QStringLiteral("GET"), QStringLiteral("/quick-trainings/list"), {},
                                    std::move(done));
}

// The answer is read as a DbSession, the record type that postSession sends, so a body that
// DbSession::fromJson rejects is reported as an error.
void RestApiProvider::addQuickTrainingResult(const QuickTrainingResultsAddRequest& request,
                                             ApiCallback<DbSession> done) {
  post<DbSession>(QStringLiteral("POST"), QStringLiteral("/quick-training-results/add"), request.toJson(),
                  std::move(done));
}

void RestApiProvider::addWorkRestCycle(const WorkRestCycleAddRequest& request, ApiCallback<DefaultResponse> done) {
  post<DefaultResponse>(QStringLiteral("POST"), QStringLiteral("/work-rest-cycles/add"), request.toJson(),
                        std::move(done));
}

// The path ends in status although the answer is a statistics record; it has nothing to do with
// the /status endpoint, and a null body is not accepted as an empty answer.
void RestApiProvider::getWorkRestCyclesStats(const WorkRestCycleStatsRequest& request,
                                             ApiCallback<WorkRestCycleStatsResponse> done) {
  read<WorkRestCycleStatsResponse>(QStringLiteral("GET"), QStringLiteral("/work-rest-cycles/status"),
                                   RequestOptions::queryFrom(request.toJson(), true), std::move(done));
}

void RestApiProvider::getWorkRestCyclesOffline(const WorkRestCycleStatsOfflineRequest& request,
                                               ApiCallback<WorkRestCycleOfflineAvailabilityResponse> done) {
  read<WorkRestCycleOfflineAvailabilityResponse>(QStringLiteral("GET"),
                                                 QStringLiteral("/work-rest-cycles/offline-availability"),
                                                 RequestOptions::queryFrom(request.toJson(), false), std::move(done));
}

}  // namespace api
