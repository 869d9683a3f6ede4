/*
 * Gives a test a complete BaseApiService whose requests ignore their arguments and pass one shared
 * error to the callback before they return, so no event loop or scheduler has to run. The error
 * comes from a single static helper, which derived fakes also use for their own failing cases. The
 * class has no fields, so calls leave nothing behind and need no order. FakeApiService builds on
 * it, replacing the network state, documents, session update and work-rest operations and
 * inheriting the rest.
 */
#pragma once

// A REST facade for tests where no backend answers: every operation fails at once with
// an HTTP error; it is online and keeps no listeners. Fakes derive from it and override
// what their test uses.

#include "app/api/service/base_api_service.h"

namespace lumaro::test {

// Not final, so that fakes can derive from it. Each method is marked override, so a changed
// signature in BaseApiService stops the build here instead of leaving a method that is no longer
// called.
class FailingApiService : public BaseApiService {
 public:
  // Returns a bare std::unexpected, not a full result, so the same value converts to the result
  // type of every callback below, whatever its response type. It is public and static: a derived
  // fake calls it when it has no answer set, as FakeApiService does while `stats` is empty.
  static std::unexpected<api::ApiError> unavailable() {
    return std::unexpected(api::ApiError{api::ApiError::Kind::http, QStringLiteral("no backend in this test"), {}});
  }

  // Online together with failing requests means a caller that checks the network first still goes
  // on to the request and meets the HTTP error.
  bool isOffline() const override { return false; }
  // The listener is dropped and never called. Every caller gets the same id, 0, so ids do not tell
  // registrations apart; FakeApiService hands out ids from 1.
  int addNetworkListener(NetworkListener) override { return 0; }
  void stopNetworkListener(int) override {}
  // DocumentsResult does not take an ApiError here, so the message is unwrapped and wrapped again:
  // the callback gets the text "no backend in this test" without the error kind. `done` must hold
  // a function, since calling an empty std::function throws.
  void getDocuments(const DocumentsRequest&, std::function<void(DocumentsResult)> done) override {
    done(std::unexpected(unavailable().error().message));
  }
  void refreshToken(const api::RefreshRequest&, api::ApiCallback<api::RefreshResponse> done) override {
    done(unavailable());
  }
  // A failure differs from a successful answer holding nullopt; a test of that second case has to
  // override this.
  void checkFirmware(api::ApiCallback<std::optional<api::ApplicationVersionResponse>> done) override {
    done(unavailable());
  }
  void checkSoftwareVersions(api::ApiCallback<std::optional<api::VersionsModel>> done) override { done(unavailable()); }
  void sendPost(const QString&, const api::OrderedJson&, api::ApiCallback<api::DefaultResponse> done) override {
    done(unavailable());
  }
  void sendPut(const QString&, const api::OrderedJson&, api::ApiCallback<api::DefaultResponse> done) override {
    done(unavailable());
  }
  void postSession(const api::DbSession&, api::ApiCallback<api::DefaultResponse> done) override { done(unavailable()); }
  // FakeApiService records the session first and then fails in the same way.
  void updateSession(const api::DbSession&, api::ApiCallback<api::DefaultResponse> done) override {
    done(unavailable());
  }
  void sessionsNFBsAdd(const api::SessionNFBsRequest&, api::ApiCallback<api::DefaultResponse> done) override {
    done(unavailable());
  }
  void sessionsStateAdd(const api::SessionStatesRequest&, api::ApiCallback<api::DefaultResponse> done) override {
    done(unavailable());
  }
  void authValidateDevice(const api::DeviceVerificationRequest&,
                          api::ApiCallback<api::DeviceVerificationResponse> done) override {
    done(unavailable());
  }
  void signIn(const api::SignInRequest&, api::ApiCallback<api::SignInResponse> done) override { done(unavailable()); }
  void signUp(const api::SignUpRequest&, api::ApiCallback<api::SignUpResponse> done) override { done(unavailable()); }
  void authValidateCode(const api::EmailWithCodeRequest&, api::ApiCallback<api::DefaultResponse> done) override {
    done(unavailable());
  }
  void authEmailConfirm(const api::EmailWithCodeRequest&, api::ApiCallback<api::DefaultResponse> done) override {
    done(unavailable());
  }
  void forgot(const api::ForgotRequest&, api::ApiCallback<api::DefaultResponse> done) override { done(unavailable()); }
  void authRecover(const api::EmailRequest&, api::ApiCallback<api::DefaultResponse> done) override {
    done(unavailable());
  }
  void authRecoverConfirm(const api::EmailWithCodeRequest&, api::ApiCallback<api::DefaultResponse> done) override {
    done(unavailable());
  }
  void setPassword(const api::SetPasswordRequest&, api::ApiCallback<api::DefaultResponse> done) override {
    done(unavailable());
  }
  void profileView(api::ApiCallback<api::ProfileResponse> done) override { done(unavailable()); }
  void profileUpdate(const api::ProfileUpdateRequest&, api::ApiCallback<api::ProfileResponse> done) override {
    done(unavailable());
  }
  void deleteProfile(api::ApiCallback<api::DefaultResponse> done) override { done(unavailable()); }
  // The list requests give an error, not an empty list.
  void getAgeGroups(api::ApiCallback<api::SortResponse<api::UUIDItem>> done) override { done(unavailable()); }
  void getGenders(api::ApiCallback<api::SortResponse<api::UUIDItem>> done) override { done(unavailable()); }
  void getCountries(api::ApiCallback<api::SortResponse<api::IDItem>> done) override { done(unavailable()); }
  void getSessionStatistics(api::ApiCallback<api::StateStatisticsResponse> done) override { done(unavailable()); }
  void lastIapfIafStats(const api::PeriodRequest&, api::ApiCallback<api::AvgiAPFiAFByPeriodResponse> done) override {
    done(unavailable());
  }
  void getAvgIapfIafStatsFromAllTime(api::ApiCallback<api::AvgIapfIafFromAllTimeResponse> done) override {
    done(unavailable());
  }
  void getAvgIapfStats(const api::PeriodRequest&, api::ApiCallback<api::AvgiAPFiAFByPeriodResponse> done) override {
    done(unavailable());
  }
  void getFatigueStatisticsSlots(const api::AcFatigueSlotRequest&,
                                 api::ApiCallback<api::SortResponse<api::AcFatigueSlotData>> done) override {
    done(unavailable());
  }
  void getCourses(api::ApiCallback<api::CourseResponse> done) override { done(unavailable()); }
  void sendCourseProgress(const api::ProfileCourseProgressRequest&,
                          api::ApiCallback<api::ProfileCourseProgressResponse> done) override {
    done(unavailable());
  }
  void getPlaylists(api::ApiCallback<api::SortResponse<Playlist>> done) override { done(unavailable()); }
  void getQuickTrainings(api::ApiCallback<api::SortResponse<QuickTraining>> done) override { done(unavailable()); }
  void addQuickTrainingResult(const api::QuickTrainingResultsAddRequest&,
                              api::ApiCallback<api::DbSession> done) override {
    done(unavailable());
  }
  // In FakeApiService this succeeds by default, because `acceptCycles` starts true, while the two
  // statistics requests below fail until their fields are set.
  void addWorkRestCycle(const api::WorkRestCycleAddRequest&, api::ApiCallback<api::DefaultResponse> done) override {
    done(unavailable());
  }
  void getWorkRestCyclesStats(const api::WorkRestCycleStatsRequest&,
                              api::ApiCallback<api::WorkRestCycleStatsResponse> done) override {
    done(unavailable());
  }
  void getWorkRestCyclesOffline(const api::WorkRestCycleStatsOfflineRequest&,
                                api::ApiCallback<api::WorkRestCycleOfflineAvailabilityResponse> done) override {
    done(unavailable());
  }
};

}  // namespace lumaro::test
