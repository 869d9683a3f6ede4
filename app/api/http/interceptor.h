#pragma once

// The interceptor contract of the backend's HTTP client. A request passes the request
// stage of each interceptor in list order, then goes to the network; an answer with a
// status from 200 to 299 passes the response stages, any other outcome the error
// stages, again in list order, and then reaches the caller.
//
// Every stage ends by calling exactly one operation of its handler, now or later (a
// stage may wait on asynchronous work; the request waits with it):
//   next:    on to the next stage;
//   resolve: the caller receives this answer, the remaining stages are skipped;
//   reject:  the caller receives this error, the remaining stages are skipped.
// A second call of a handler is ignored with a log line. A stage that throws before it
// called its handler is logged and passes on what it was given. UI thread only.

#include <functional>
#include <memory>

#include "app/api/http/http_types.h"

namespace api {

struct ChainCall;

template <typename T>
class StageHandler {
 public:
  StageHandler(std::shared_ptr<ChainCall> call, std::size_t stage, std::shared_ptr<bool> used)
      : call_(std::move(call)), stage_(stage), used_(std::move(used)) {}

  void next(T value);
  void resolve(HttpResponse response);
  void reject(HttpError error);
  bool used() const { return *used_; }

 private:
  bool take(const char* operation);

  std::shared_ptr<ChainCall> call_;
  std::size_t stage_;
  std::shared_ptr<bool> used_;
};

template <>
void StageHandler<RequestOptions>::next(RequestOptions value);
template <>
void StageHandler<HttpResponse>::next(HttpResponse value);
template <>
void StageHandler<HttpError>::next(HttpError value);

using RequestHandler = StageHandler<RequestOptions>;
using ResponseHandler = StageHandler<HttpResponse>;
using ErrorHandler = StageHandler<HttpError>;

class Interceptor {
 public:
  virtual ~Interceptor() = default;
  virtual void onRequest(RequestOptions options, RequestHandler handler) { handler.next(std::move(options)); }
  virtual void onResponse(HttpResponse response, ResponseHandler handler) { handler.next(std::move(response)); }
  virtual void onError(HttpError error, ErrorHandler handler) { handler.next(std::move(error)); }
};

}  // namespace api
