#pragma once

// What the shell uses of the backend's REST facade: the offline flag, its listeners and
// the legal documents. The backend client implements it; the container builds a new
// one at every lookup. UI thread only.

#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct DocumentsRequest {
  QString countryUuid;
};

// One legal document of the backend's list.
struct DocumentData {
  std::optional<QString> url;
  std::optional<QString> name;
  bool operator==(const DocumentData&) const = default;
};

struct DocumentsResponse {
  std::vector<DocumentData> list;
  bool success = false;
};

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
  virtual void getDocuments(const DocumentsRequest& request,
                            std::function<void(DocumentsResult)> done) = 0;
};
