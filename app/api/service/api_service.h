/*
 * Calls leave this class by three routes: typed operations through the ApiProvider, stored bodies
 * directly through the HttpClient, and network listeners through the ConnectivityProvider. The
 * connection flag takes a route of its own, from the caching interceptor found in the client's
 * chain. Members are declared in an order that lets the subscriptions end before the listener list
 * they work with.
 */
#pragma once

// The REST facade that the rest of the application calls. A new one per container
// lookup, over a new provider and a new ConnectivityProvider and the shared client; it
// follows the connection state of the client's CachingRetryInterceptor (isOffline is
// false until the first change after its creation) and calls its own listeners on each
// change. UI thread only.

#include <map>
#include <memory>

#include "app/api/http/http_client.h"
#include "app/api/provider/api_provider.h"
#include "app/api/service/base_api_service.h"
#include "app/api/service/connectivity_provider.h"
#include "app/core/listener_list.h"

namespace api {

// A forward declaration is enough for the pointer held below; code that calls methods on
// cachingInterceptor() has to include the interceptor's own header.
class CachingRetryInterceptor;

// Keeps no record of running requests, so nothing here cancels or counts them.
class ApiService final : public BaseApiService {
 public:
  // httpClient must not be null, as the constructor reads its interceptors at once. Its chain
  // should be complete by then, because an interceptor added later is not looked for.
  ApiService(std::shared_ptr<ApiProvider> apiProvider, std::shared_ptr<ConnectivityProvider> connectivityProvider,
             std::shared_ptr<HttpClient> httpClient);

  // Reads a stored flag and does no network check of its own.
  bool isOffline() const override { return isNoConnection_; }
  // Two listener sets exist side by side: this one belongs to the ConnectivityProvider, and the
  // one behind addListener belongs to this object and ends with it. Their ids are not
  // interchangeable.
  int addNetworkListener(NetworkListener listener) override;
  void stopNetworkListener(int listenerId) override;
  // Change-notifier listeners: called after each connectivity change this instance saw.
  int addListener(std::function<void()> listener);
  // Accepts an id from addListener; an unknown id is ignored.
  void removeListener(int id);

  // The one operation whose failure arrives as a QString instead of an ApiError.
  void getDocuments(const DocumentsRequest& request, std::function<void(DocumentsResult)> done) override;
  void refreshToken(const RefreshRequest& request, ApiCallback<RefreshResponse> done) override;
  void checkFirmware(ApiCallback<std::optional<ApplicationVersionResponse>> done) override;
  void checkSoftwareVersions(ApiCallback<std::optional<VersionsModel>> done) override;
  // For sendPost and sendPut the body should be a JSON object, since any other JSON value is sent
  // as {}.
  void sendPost(const QString& path, const OrderedJson& body, ApiCallback<DefaultResponse> done) override;
  void sendPut(const QString& path, const OrderedJson& body, ApiCallback<DefaultResponse> done) override;
  void postSession(const DbSession& session, ApiCallback<DefaultResponse> done) override;
  void updateSession(const DbSession& session, ApiCallback<DefaultResponse> done) override;
  void sessionsNFBsAdd(const SessionNFBsRequest& request, ApiCallback<DefaultResponse> done) override;
  void sessionsStateAdd(const SessionStatesRequest& request, ApiCallback<DefaultResponse> done) override;
  void authValidateDevice(const DeviceVerificationRequest& request,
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
  // The caller's request is copied before the offset is filled in, so the same record can be used
  // again and picks up a changed local offset next time.
  void lastIapfIafStats(const PeriodRequest& request, ApiCallback<AvgiAPFiAFByPeriodResponse> done) override;
  void getAvgIapfIafStatsFromAllTime(ApiCallback<AvgIapfIafFromAllTimeResponse> done) override;
  // The step of the request is ignored and replaced by "day".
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

  const std::shared_ptr<ApiProvider>& apiProvider() const { return apiProvider_; }
  const std::shared_ptr<HttpClient>& httpClient() const { return httpClient_; }
  // Null when the client's chain has no CachingRetryInterceptor, so check before use. The client
  // owns the object; do not delete it, and do not keep the pointer longer than the client.
  CachingRetryInterceptor* cachingInterceptor() const { return cachingInterceptor_; }

 private:
  // The request with an absent timezoneOffset filled with the current local offset.
  template <typename R>
  static R withLocalOffset(R request);
  // Shared body of sendPost and sendPut, which differ only in the method name they pass.
  void sendStored(const QString& method, const QString& path, const OrderedJson& body,
                  ApiCallback<DefaultResponse> done);

  std::shared_ptr<ApiProvider> apiProvider_;
  // Held for the network listeners only; isOffline does not ask it.
  std::shared_ptr<ConnectivityProvider> connectivityProvider_;
  // Also keeps the interceptor behind cachingInterceptor_ alive, as the client's chain owns it.
  std::shared_ptr<HttpClient> httpClient_;
  CachingRetryInterceptor* cachingInterceptor_ = nullptr;
  // Written only by the connectivity callback, as the opposite of its connected argument.
  bool isNoConnection_ = false;
  ListenerList<> listeners_;
  // Maps the ids given out by addListener to the Subscriptions that hold the registrations.
  // Declared after listeners_, so it is destroyed first.
  std::map<int, Subscription> registrations_;
  // The next id to give out; starts at 1, so 0 is not a valid id.
  int nextListener_ = 1;
  // Its callback uses this, the flag and listeners_. Keep it the last member: members are
  // destroyed in reverse order, so the subscription ends before anything the callback touches is
  // gone.
  Subscription connectivitySubscription_;
};

}  // namespace api
