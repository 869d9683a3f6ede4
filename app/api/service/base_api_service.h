#pragma once

// The backend's REST facade as the rest of the application calls it: the offline flag,
// its listeners, and one operation per endpoint. ApiService implements it; the container
// builds a new one at every lookup. Every operation answers through its callback, on the
// UI thread, after the call has returned. UI thread only.

#include <QString>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/api/service/api_error.h"
#include "app/models/network/auth_records.h"
#include "app/models/network/course_records.h"
#include "app/models/network/default_response.h"
#include "app/models/network/documents_records.h"
#include "app/models/network/profile_records.h"
#include "app/models/network/refresh_records.h"
#include "app/models/network/session_records.h"
#include "app/models/network/sort_response.h"
#include "app/models/network/statistics_records.h"
#include "app/models/network/status_records.h"
#include "app/models/network/work_rest_records.h"
#include "app/models/playlist/playlist.h"
#include "app/models/training/quick_training.h"

class BaseApiService {
 public:
  using NetworkListener = std::function<void()>;
  using DocumentsResult = std::expected<DocumentsResponse, QString>;

  virtual ~BaseApiService() = default;

  // True while the backend client's connectivity watch reports no connection.
  virtual bool isOffline() const = 0;
  // Calls `listener` whenever the reachability, and with it isOffline, changes. The
  // returned id removes it again.
  virtual int addNetworkListener(NetworkListener listener) = 0;
  virtual void stopNetworkListener(int listenerId) = 0;
  // Fetches the legal documents; `done` gets the response, or the failure's text when
  // the transport fails or the body has no list. `done` runs on the UI thread.
  virtual void getDocuments(const DocumentsRequest& request, std::function<void(DocumentsResult)> done) = 0;

  // POST /auth/refresh.
  virtual void refreshToken(const api::RefreshRequest& request, api::ApiCallback<api::RefreshResponse> done) = 0;
  // GET /status, each into its own record; a JSON null body gives none.
  virtual void checkFirmware(api::ApiCallback<std::optional<api::ApplicationVersionResponse>> done) = 0;
  virtual void checkSoftwareVersions(api::ApiCallback<std::optional<api::VersionsModel>> done) = 0;
  // A stored body sent again with POST or PUT to its stored path, on the client's base URL.
  virtual void sendPost(const QString& path, const api::OrderedJson& body,
                        api::ApiCallback<api::DefaultResponse> done) = 0;
  virtual void sendPut(const QString& path, const api::OrderedJson& body,
                       api::ApiCallback<api::DefaultResponse> done) = 0;
  // The session, NFB and state uploads.
  virtual void postSession(const api::DbSession& session, api::ApiCallback<api::DefaultResponse> done) = 0;
  virtual void updateSession(const api::DbSession& session, api::ApiCallback<api::DefaultResponse> done) = 0;
  virtual void sessionsNFBsAdd(const api::SessionNFBsRequest& request, api::ApiCallback<api::DefaultResponse> done) = 0;
  virtual void sessionsStateAdd(const api::SessionStatesRequest& request,
                                api::ApiCallback<api::DefaultResponse> done) = 0;

  // The other operations of the backend, each with the common request frame: POST and
  // PUT send the record's JSON form as body, GET sends it as percent-encoded query. Each
  // fails with the HTTP client's error, with a null-value error for an answer without a
  // body, and with a type error for one that does not fit the record.
  //
  // Authentication; POST /auth/device-serial-numbers is authValidateDevice. A `success`
  // false is an answer, not an error.
  virtual void authValidateDevice(const api::DeviceVerificationRequest& request,
                                  api::ApiCallback<api::DeviceVerificationResponse> done) = 0;
  virtual void signIn(const api::SignInRequest& request, api::ApiCallback<api::SignInResponse> done) = 0;
  virtual void signUp(const api::SignUpRequest& request, api::ApiCallback<api::SignUpResponse> done) = 0;
  virtual void authValidateCode(const api::EmailWithCodeRequest& request,
                                api::ApiCallback<api::DefaultResponse> done) = 0;
  virtual void authEmailConfirm(const api::EmailWithCodeRequest& request,
                                api::ApiCallback<api::DefaultResponse> done) = 0;
  virtual void forgot(const api::ForgotRequest& request, api::ApiCallback<api::DefaultResponse> done) = 0;
  virtual void authRecover(const api::EmailRequest& request, api::ApiCallback<api::DefaultResponse> done) = 0;
  virtual void authRecoverConfirm(const api::EmailWithCodeRequest& request,
                                  api::ApiCallback<api::DefaultResponse> done) = 0;
  virtual void setPassword(const api::SetPasswordRequest& request, api::ApiCallback<api::DefaultResponse> done) = 0;
  // The profile: GET /profiles/view, PUT /profiles/update, DELETE /profiles/delete.
  virtual void profileView(api::ApiCallback<api::ProfileResponse> done) = 0;
  virtual void profileUpdate(const api::ProfileUpdateRequest& request, api::ApiCallback<api::ProfileResponse> done) = 0;
  virtual void deleteProfile(api::ApiCallback<api::DefaultResponse> done) = 0;
  // Reference lists; the countries come in one request of at most 200.
  virtual void getAgeGroups(api::ApiCallback<api::SortResponse<api::UUIDItem>> done) = 0;
  virtual void getGenders(api::ApiCallback<api::SortResponse<api::UUIDItem>> done) = 0;
  virtual void getCountries(api::ApiCallback<api::SortResponse<api::IDItem>> done) = 0;
  // Statistics. lastIapfIafStats, getAvgIapfStats and getFatigueStatisticsSlots fill an
  // absent timezoneOffset with the current local offset (+03:00, -05:30, +00:00);
  // getAvgIapfStats always sends step "day".
  virtual void getSessionStatistics(api::ApiCallback<api::StateStatisticsResponse> done) = 0;
  virtual void lastIapfIafStats(const api::PeriodRequest& request,
                                api::ApiCallback<api::AvgiAPFiAFByPeriodResponse> done) = 0;
  virtual void getAvgIapfIafStatsFromAllTime(api::ApiCallback<api::AvgIapfIafFromAllTimeResponse> done) = 0;
  virtual void getAvgIapfStats(const api::PeriodRequest& request,
                               api::ApiCallback<api::AvgiAPFiAFByPeriodResponse> done) = 0;
  virtual void getFatigueStatisticsSlots(const api::AcFatigueSlotRequest& request,
                                         api::ApiCallback<api::SortResponse<api::AcFatigueSlotData>> done) = 0;
  // Courses, playlists and quick trainings; the quick-training result's answer reads as a
  // session record.
  virtual void getCourses(api::ApiCallback<api::CourseResponse> done) = 0;
  virtual void sendCourseProgress(const api::ProfileCourseProgressRequest& request,
                                  api::ApiCallback<api::ProfileCourseProgressResponse> done) = 0;
  virtual void getPlaylists(api::ApiCallback<api::SortResponse<Playlist>> done) = 0;
  virtual void getQuickTrainings(api::ApiCallback<api::SortResponse<QuickTraining>> done) = 0;
  virtual void addQuickTrainingResult(const api::QuickTrainingResultsAddRequest& request,
                                      api::ApiCallback<api::DbSession> done) = 0;
  // Work-rest cycles: the statistics query leaves out null entries, the offline query is
  // sent as written.
  virtual void addWorkRestCycle(const api::WorkRestCycleAddRequest& request,
                                api::ApiCallback<api::DefaultResponse> done) = 0;
  virtual void getWorkRestCyclesStats(const api::WorkRestCycleStatsRequest& request,
                                      api::ApiCallback<api::WorkRestCycleStatsResponse> done) = 0;
  virtual void getWorkRestCyclesOffline(const api::WorkRestCycleStatsOfflineRequest& request,
                                        api::ApiCallback<api::WorkRestCycleOfflineAvailabilityResponse> done) = 0;
};
