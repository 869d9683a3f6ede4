#pragma once

// The backend's REST facade as the rest of the application calls it: the offline flag,
// its listeners, and one operation per endpoint. ApiService implements it; the container
// builds a new one at every lookup. Every operation answers through its callback, on the
// UI thread, after the call has returned. UI thread only.

#include <QString>

#include "app/api/service/api_error.h"
#include "app/models/network/default_response.h"
#include "app/models/network/refresh_records.h"
#include "app/models/network/session_records.h"
#include "app/models/network/status_records.h"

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

  // POST /auth/refresh.
  virtual void refreshToken(const api::RefreshRequest& request,
                            api::ApiCallback<api::RefreshResponse> done) = 0;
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
  virtual void sessionsNFBsAdd(const api::SessionNFBsRequest& request,
                               api::ApiCallback<api::DefaultResponse> done) = 0;
  virtual void sessionsStateAdd(const api::SessionStatesRequest& request,
                                api::ApiCallback<api::DefaultResponse> done) = 0;
};
