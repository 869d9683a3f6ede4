#pragma once

namespace kestrel::storage {

// What the session server uses of the upload queue, the local store of every
// request for the data collector. The server owns exactly one, built with its
// data directory and the upload-queue flag, and destroys it after the uploader.
class UploadQueueService {
 public:
  virtual ~UploadQueueService() = default;

  // Begins a new upload chain: requests stored from now on belong to it. The
  // server calls it at every session start, before the session is created,
  // on the server's queue thread.
  virtual void BeginChain() = 0;
};

}  // namespace kestrel::storage
