#pragma once

// The terms-of-use line: a leading text and the link "Terms of Use", which opens every
// legal document, and the routine that fetches the documents of a country.

#include <QString>
#include <QWidget>

#include <expected>
#include <functional>
#include <vector>

#include "app/api/service/base_api_service.h"

namespace app {
class UrlLauncher;
}

// Opens, in list order, the url of every document that has one, in the external
// browser. Only https addresses open; a refused or failing document is logged and does
// not keep the others from opening. Returns how many were handed to the browser.
int openPolicies(const std::vector<DocumentData>& policies, app::UrlLauncher& launcher);

class PolicyUrl : public QWidget {
  Q_OBJECT

 public:
  // `launcher` is the desktop's browser when not given.
  PolicyUrl(std::vector<DocumentData> policies, const QString& text, app::UrlLauncher* launcher = nullptr,
            QWidget* parent = nullptr);

  // The link, for tests and screens that place it.
  QWidget* link() const { return link_; }

 private:
  std::vector<DocumentData> policies_;
  app::UrlLauncher* launcher_;
  QWidget* link_ = nullptr;
};

using PoliciesResult = std::expected<std::vector<DocumentData>, QString>;
// Fetches the legal documents of a country through the container's BaseApiService: an
// unsuccessful response yields an empty list; a transport failure reaches `done` as an
// error. `done` runs on the UI thread.
void getPolicies(const QString& countryUuid, std::function<void(PoliciesResult)> done);
