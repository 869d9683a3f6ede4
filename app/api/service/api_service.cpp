/*
 * Passes backend calls on to the ApiProvider and hands each caller's callback along. A few calls
 * are altered on the way: statistics requests get a local time offset, document errors become
 * text, and stored bodies skip the provider and go straight to the HttpClient. Apart from the
 * calls, the object holds only the connection flag and its listeners, which the constructor ties
 * to the client's caching interceptor.
 */
#include "app/api/service/api_service.h"

#include <QDateTime>

#include "app/api/interceptors/caching_retry_interceptor.h"
#include "app/utils/date_time_formats.h"

namespace api {

ApiService::ApiService(std::shared_ptr<ApiProvider> apiProvider,
                       std::shared_ptr<ConnectivityProvider> connectivityProvider,
                       std::shared_ptr<HttpClient> httpClient)
    : apiProvider_(std::move(apiProvider)),
      connectivityProvider_(std::move(connectivityProvider)),
      httpClient_(std::move(httpClient)) {
  // Takes the first CachingRetryInterceptor in the client's chain, so the interceptors must be
  // added before this object is built. Without one, isOffline stays false and listeners from
  // addListener are not called by this class.
  for (const auto& interceptor : httpClient_->interceptors()) {
    if (auto* caching = dynamic_cast<CachingRetryInterceptor*>(interceptor.get())) {
      cachingInterceptor_ = caching;
      break;
    }
  }
  if (cachingInterceptor_) {
    connectivitySubscription_ = cachingInterceptor_->onConnectivity([this](bool connected) {
      // Set before the listeners run, so a listener that reads isOffline sees the new state.
      isNoConnection_ = !connected;
      listeners_.notify("ApiService");
    });
  }
}

// The id comes from the ConnectivityProvider and is only good for stopNetworkListener;
// removeListener uses a separate numbering.
int ApiService::addNetworkListener(NetworkListener listener) {
  return connectivityProvider_->addListener(std::move(listener));
}

void ApiService::stopNetworkListener(int listenerId) { connectivityProvider_->removeListener(listenerId); }

int ApiService::addListener(std::function<void()> listener) {
  // The Subscription is kept under the id because it is what holds the registration. Ids count up
  // from 1 and are not reused after a removal, so an old id cannot remove a newer listener.
  registrations_.emplace(nextListener_, listeners_.add(std::move(listener)));
  return nextListener_++;
}

// Erasing the map entry destroys its Subscription, which ends the registration. An unknown or
// already removed id changes nothing.
void ApiService::removeListener(int id) { registrations_.erase(id); }

void ApiService::getDocuments(const DocumentsRequest& request, std::function<void(DocumentsResult)> done) {
  // The wrapper captures done but not this, so it does not touch this object when the answer
  // arrives. It flattens the ApiError into its text, for example "Type error: " followed by the
  // message, so the caller can no longer tell the kinds apart in code.
  apiProvider_->getDocuments(request, [done = std::move(done)](ApiResult<DocumentsResponse> result) {
    if (!result) return done(std::unexpected(result.error().toString()));
    done(std::move(*result));
  });
}

// Only forwards the answer; keeping the new tokens is left to the caller.
void ApiService::refreshToken(const RefreshRequest& request, ApiCallback<RefreshResponse> done) {
  apiProvider_->refreshToken(request, std::move(done));
}

void ApiService::checkFirmware(ApiCallback<std::optional<ApplicationVersionResponse>> done) {
  apiProvider_->checkFirmware(std::move(done));
}

void ApiService::checkSoftwareVersions(ApiCallback<std::optional<VersionsModel>> done) {
  // Sends a default-built VersionsQuery, so callers have no way to change the query.
  apiProvider_->checkSoftwareVersions(VersionsQuery{}, std::move(done));
}

void ApiService::sendStored(const QString& method, const QString& path, const OrderedJson& body,
                            ApiCallback<DefaultResponse> done) {
  RequestOptions options = httpClient_->newRequest(method, path);
  // A body that is not a JSON object is replaced by an empty one: null or [1] goes out as {}.
  options.data = body.is_object() ? body : OrderedJson::object();
  // Reads the raw HTTP result into a record here, since this route does not pass through the
  // provider. As in getDocuments, the wrapper does not capture this.
  httpClient_->fetch(std::move(options),
                     [done = std::move(done)](HttpResult result) { done(readRecord<DefaultResponse>(result)); });
}

void ApiService::sendPost(const QString& path, const OrderedJson& body, ApiCallback<DefaultResponse> done) {
  sendStored(QStringLiteral("POST"), path, body, std::move(done));
}

void ApiService::sendPut(const QString& path, const OrderedJson& body, ApiCallback<DefaultResponse> done) {
  sendStored(QStringLiteral("PUT"), path, body, std::move(done));
}

// Takes a typed session and goes through the provider, unlike sendPost, which takes a ready path
// and JSON body.
void ApiService::postSession(const DbSession& session, ApiCallback<DefaultResponse> done) {
  apiProvider_->postSession(session, std::move(done));
}

void ApiService::updateSession(const DbSession& session, ApiCallback<DefaultResponse> done) {
  apiProvider_->updateSession(session, std::move(done));
}

void ApiService::sessionsNFBsAdd(const SessionNFBsRequest& request, ApiCallback<DefaultResponse> done) {
  apiProvider_->sessionsNFBsAdd(request, std::move(done));
}

void ApiService::sessionsStateAdd(const SessionStatesRequest& request, ApiCallback<DefaultResponse> done) {
  apiProvider_->sessionsStateAdd(request, std::move(done));
}

// Forwards to a provider method with a different name, authDeviceSerialNumber.
void ApiService::authValidateDevice(const DeviceVerificationRequest& request,
                                    ApiCallback<DeviceVerificationResponse> done) {
  apiProvider_->authDeviceSerialNumber(request, std::move(done));
}

// Works on its own copy, so the caller's request stays as it was. The template can be defined here
// because its calls are all in this source file.
template <typename R>
R ApiService::withLocalOffset(R request) {
  // An offset the caller has set is kept, even if it differs from the local one.
  if (!request.timezoneOffset) {
    // The offset is the one in force now, daylight saving included, not the one that applied
    // during the requested period. At three hours ahead of UTC it is 10800 seconds, which is
    // formatted as +03:00.
    const auto offset = std::chrono::seconds(QDateTime::currentDateTime().offsetFromUtc());
    request.timezoneOffset = app::DurationEx::format(offset);
  }
  return request;
}

void ApiService::lastIapfIafStats(const PeriodRequest& request, ApiCallback<AvgiAPFiAFByPeriodResponse> done) {
  apiProvider_->lastIapfIafStats(withLocalOffset(request), std::move(done));
}

void ApiService::getAvgIapfStats(const PeriodRequest& request, ApiCallback<AvgiAPFiAFByPeriodResponse> done) {
  PeriodRequest adjusted = withLocalOffset(request);
  // Overwrites the step in the copy, so a step set by the caller has no effect.
  adjusted.step = QStringLiteral("day");
  apiProvider_->getAvgIapfStats(adjusted, std::move(done));
}

void ApiService::getFatigueStatisticsSlots(const AcFatigueSlotRequest& request,
                                           ApiCallback<SortResponse<AcFatigueSlotData>> done) {
  apiProvider_->getFatigueStatisticsSlots(withLocalOffset(request), std::move(done));
}

// No sign-in state is kept in this class; the caller handles the answer in done. The account
// operations below are likewise independent here, and their order is not checked.
void ApiService::signIn(const SignInRequest& request, ApiCallback<SignInResponse> done) {
  apiProvider_->signIn(request, std::move(done));
}

void ApiService::signUp(const SignUpRequest& request, ApiCallback<SignUpResponse> done) {
  apiProvider_->signUp(request, std::move(done));
}

void ApiService::authValidateCode(const EmailWithCodeRequest& request, ApiCallback<DefaultResponse> done) {
  apiProvider_->authValidateCode(request, std::move(done));
}

void ApiService::authEmailConfirm(const EmailWithCodeRequest& request, ApiCallback<DefaultResponse> done) {
  apiProvider_->authEmailConfirm(request, std::move(done));
}

void ApiService::forgot(const ForgotRequest& request, ApiCallback<DefaultResponse> done) {
  apiProvider_->forgot(request, std::move(done));
}

void ApiService::authRecover(const EmailRequest& request, ApiCallback<DefaultResponse> done) {
  apiProvider_->authRecover(request, std::move(done));
}

void ApiService::authRecoverConfirm(const EmailWithCodeRequest& request, ApiCallback<DefaultResponse> done) {
  apiProvider_->authRecoverConfirm(request, std::move(done));
}

void ApiService::setPassword(const SetPasswordRequest& request, ApiCallback<DefaultResponse> done) {
  apiProvider_->setPassword(request, std::move(done));
}

void ApiService::profileView(ApiCallback<ProfileResponse> done) { apiProvider_->profileView(std::move(done)); }

void ApiService::profileUpdate(const ProfileUpdateRequest& request, ApiCallback<ProfileResponse> done) {
  apiProvider_->profileUpdate(request, std::move(done));
}

// Clears nothing locally; a caller that must drop its own state after the deletion does so in
// done.
void ApiService::deleteProfile(ApiCallback<DefaultResponse> done) { apiProvider_->deleteProfile(std::move(done)); }

// The list is not stored in this class, so each call asks the provider again. The same holds for
// the other reference lists.
void ApiService::getAgeGroups(ApiCallback<SortResponse<UUIDItem>> done) { apiProvider_->getAgeGroups(std::move(done)); }

void ApiService::getGenders(ApiCallback<SortResponse<UUIDItem>> done) { apiProvider_->getGenders(std::move(done)); }

void ApiService::getCountries(ApiCallback<SortResponse<IDItem>> done) { apiProvider_->getCountries(std::move(done)); }

// Neither this nor getAvgIapfIafStatsFromAllTime takes a request, so withLocalOffset has nothing
// to fill in.
void ApiService::getSessionStatistics(ApiCallback<StateStatisticsResponse> done) {
  apiProvider_->getSessionStatistics(std::move(done));
}

void ApiService::getAvgIapfIafStatsFromAllTime(ApiCallback<AvgIapfIafFromAllTimeResponse> done) {
  apiProvider_->getAvgIapfIafStatsFromAllTime(std::move(done));
}

void ApiService::getCourses(ApiCallback<CourseResponse> done) { apiProvider_->getCourses(std::move(done)); }

void ApiService::sendCourseProgress(const ProfileCourseProgressRequest& request,
                                    ApiCallback<ProfileCourseProgressResponse> done) {
  apiProvider_->sendCourseProgress(request, std::move(done));
}

void ApiService::getPlaylists(ApiCallback<SortResponse<Playlist>> done) { apiProvider_->getPlaylists(std::move(done)); }

void ApiService::getQuickTrainings(ApiCallback<SortResponse<QuickTraining>> done) {
  apiProvider_->getQuickTrainings(std::move(done));
}

// Success carries a DbSession, so callers need a different callback type than for the other
// uploads that answer with DefaultResponse.
void ApiService::addQuickTrainingResult(const QuickTrainingResultsAddRequest& request, ApiCallback<DbSession> done) {
  apiProvider_->addQuickTrainingResult(request, std::move(done));
}

void ApiService::addWorkRestCycle(const WorkRestCycleAddRequest& request, ApiCallback<DefaultResponse> done) {
  apiProvider_->addWorkRestCycle(request, std::move(done));
}

// Passed on as given, without withLocalOffset; null entries are not dropped here but further along
// the call.
void ApiService::getWorkRestCyclesStats(const WorkRestCycleStatsRequest& request,
                                        ApiCallback<WorkRestCycleStatsResponse> done) {
  apiProvider_->getWorkRestCyclesStats(request, std::move(done));
}

void ApiService::getWorkRestCyclesOffline(const WorkRestCycleStatsOfflineRequest& request,
                                          ApiCallback<WorkRestCycleOfflineAvailabilityResponse> done) {
  apiProvider_->getWorkRestCyclesOffline(request, std::move(done));
}

}  // namespace api
