#pragma once

// A REST facade that records the quick-training results it is given and answers them
// with `answer` (a DbSession by default); every other operation fails as in
// FailingApiService.

#include <vector>

#include "app/support/fakes/failing_api_service.h"

namespace lumaro::test {

class RecordingApiService final : public FailingApiService {
 public:
  void addQuickTrainingResult(const api::QuickTrainingResultsAddRequest& request,
                              api::ApiCallback<api::DbSession> done) override {
    quickTrainingResults.push_back(request);
    done(answer);
  }

  std::vector<api::QuickTrainingResultsAddRequest> quickTrainingResults;
  api::ApiResult<api::DbSession> answer = api::DbSession{};
};

}  // namespace lumaro::test
