/*
 * Notes what processors ask of their session in plain vectors, or throws an error the test set
 * beforehand.
 */
#include "support/fake_processor_session.h"

#include <fmt/format.h>

#include "Include/Utils/exception.h"

namespace lumaro::test {

FakeProcessorSession::FakeProcessorSession(std::shared_ptr<spdlog::logger> logger)
    : logger_(logger ? std::move(logger) : std::make_shared<spdlog::logger>("FakeProcessorSession")) {
  // This also changes the level of a logger the caller passed in.
  logger_->set_level(spdlog::level::trace);
}

void FakeProcessorSession::RequestPSDCalculation(std::int64_t periodMs) {
  // Checked first, so a refused period is not noted. The error stays set and fails later calls
  // too.
  if (psdRequestError) {
    throw kestrel::Exception(*psdRequestError);
  }
  psdRequests.push_back(periodMs);
}

void FakeProcessorSession::AddNFBFunction(nlohmann::json functions) {
  if (nfbFunctionError) {
    throw kestrel::Exception(*nfbFunctionError);
  }
  nfbFunctions.push_back(std::move(functions));
}

void FakeProcessorSession::PostToPlatform(const std::string& base, const std::string& body, const std::string& path,
                                          kestrel::network::RequestMethod type, std::string_view label) {
  // The slash is put in regardless: "base" and "v1/data" give "base/v1/data".
  uploads.push_back({fmt::format("{}/{}", base, path), body, type, std::string(label)});
}

}  // namespace lumaro::test
