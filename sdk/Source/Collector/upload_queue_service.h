#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Source/Network/request_method.h"

namespace kestrel::storage {

// The body of a stored request: JSON text, or the path of a file to upload.
enum class UploadDataType : std::int32_t {
  Json = 0,
  File = 1,
};

// One stored request handed to the uploader.
struct UploadQueueItem {
  std::string guid;
  std::string url;
  std::string data;
  std::string time;
  std::int32_t requestType = 0;
  std::int32_t attemptCount = 0;
  std::string externalGuid;
  UploadDataType dataType = UploadDataType::Json;
};

// One request of a chain stored whole (EnqueueChain).
struct ChainRequest {
  std::string url;
  std::string data;  // the JSON body, or the UTF-8 path of the file
  network::RequestMethod method = network::RequestMethod::Post;
  UploadDataType dataType = UploadDataType::Json;
};

// The local store of every request for the data collector. The session server
// owns exactly one, built with its data directory and the upload-queue flag,
// and destroys it after the uploader. Calls never overlap (one lock inside).
class UploadQueueService {
 public:
  virtual ~UploadQueueService() = default;

  // Begins a new upload chain: requests stored from now on belong to it. The
  // server calls it at every session start, before the session is created,
  // on the server's queue thread.
  virtual void BeginChain() = 0;

  // The operations below run on the uploader's context.
  // Stores a request in the current chain; returns its guid, or an empty text
  // when nothing was stored (uploads switched off, unknown data type).
  virtual std::string Enqueue(const std::string& url, const std::string& data, network::RequestMethod method,
                              UploadDataType dataType) = 0;
  // The next request to send of that body type, if the pick lands on one.
  virtual std::optional<UploadQueueItem> GetNext(UploadDataType dataType) = 0;
  // Records the attempt count of a request about to be sent (and charges its chain).
  virtual void RecordAttempt(const std::string& guid, UploadDataType dataType, std::int32_t attempts) = 0;
  // After a send: a delivered request leaves its chain (true); a failed one
  // moves the turn to another chain (false).
  virtual bool ConfirmUpload(const std::string& guid, UploadDataType dataType, bool succeeded) = 0;

  // Whether the store is open. While another program holds it locked, the
  // queue keeps what it is given in memory and tries again at its next calls;
  // this call is one such try (it may wait briefly). Any thread.
  virtual bool IsOpen() = 0;
  // Stores the requests as a chain of their own, all or none in one
  // transaction, leaving the current chain as it is; false when they could
  // not be stored now (not open, locked elsewhere). With uploads switched off
  // nothing is stored and the answer is true. Any thread.
  virtual bool EnqueueChain(const std::vector<ChainRequest>& requests) = 0;
  // The first stored address that contains the text; none when no address
  // does or the store is not open. Any thread.
  virtual std::optional<std::string> FindUrl(const std::string& part) = 0;
};

}  // namespace kestrel::storage
