#pragma once

#include <exception>
#include <expected>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "Source/Network/request_method.h"

namespace kestrel::concurrency {

namespace detail {

// The data collector refused the access token (the uploader's result when the
// collector answers 401).
class InvalidTokenError : public std::runtime_error {
 public:
  InvalidTokenError() : std::runtime_error("Invalid token") {}
};

}  // namespace detail

// The outcome of one upload: the collector's reply text, or the exception that
// ended the request.
using UploadResult = std::expected<std::string, std::exception_ptr>;
// Receives an outcome on the uploader's context; must not throw.
using UploadCallback = std::function<void(UploadResult)>;

// What the session server uses of the uploader, which delivers the upload
// queue's requests to the data collector on an execution context of its own.
// Every operation only hands work to that context and returns at once; results
// and scheduled jobs run there. Destroying the uploader waits until every
// running task and job has finished.
class UploaderService {
 public:
  virtual ~UploaderService() = default;

  // Replaces the function asked for the current access token (on the uploader's context).
  virtual void SetTokenProvider(std::function<std::string()> provider) = 0;
  // A JSON request to the address, of the given kind.
  virtual void UploadJson(std::string url, std::string body, network::RequestMethod type, UploadCallback callback) = 0;
  // A multipart upload of a file to the address.
  virtual void UploadFile(std::string url, std::filesystem::path file, UploadCallback callback) = 0;
  // Sends again the JSON requests, respectively the files, still pending; each
  // result goes to the callback. A detail::InvalidTokenError result means the
  // collector refused the token.
  virtual void UploadPendingJson(UploadCallback callback) = 0;
  virtual void UploadPendingFiles(UploadCallback callback) = 0;
  // Runs the job on the uploader's context at once and then once per period.
  virtual void SchedulePeriodic(float periodSec, std::function<void()> job) = 0;
};

}  // namespace kestrel::concurrency
