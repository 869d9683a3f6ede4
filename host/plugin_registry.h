// The engine's registry of platform services: one registrar per registration
// name, kept in registration order, through which each plugin publishes its
// service and may take a first look at the top-level window's messages.
// The application module reads it through the C view in app_module.h.
// UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/app_module.h"
#include "host/platform_services.h"
#include "host/window_layer.h"

namespace lumaro::host {

using TopLevelMessageHandler = std::function<std::optional<MessageResult>(WindowHandle window, const Message& message)>;

class PluginRegistrar {
 public:
  explicit PluginRegistrar(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  // Publishes the plugin's service, kept by the registrar; a later call replaces it.
  void Publish(std::unique_ptr<platform::PlatformService> service) {
    owned_ = std::move(service);
    service_ = owned_.get();
  }
  // Publishes a service that lives elsewhere (the window-control facility).
  void Publish(platform::PlatformService* service) {
    owned_.reset();
    service_ = service;
  }
  platform::PlatformService* service() const { return service_; }
  void AddTopLevelMessageHandler(TopLevelMessageHandler handler);

 private:
  friend class PluginRegistry;
  std::string name_;
  std::unique_ptr<platform::PlatformService> owned_;
  platform::PlatformService* service_ = nullptr;
  std::vector<TopLevelMessageHandler> handlers_;
};

class PluginRegistry {
 public:
  PluginRegistry();
  PluginRegistry(const PluginRegistry&) = delete;
  PluginRegistry& operator=(const PluginRegistry&) = delete;

  // The registrar for a name; made at the first request, which fixes the
  // name's position in the registration order.
  PluginRegistrar& GetRegistrarForPlugin(std::string_view name);
  std::vector<std::string> Names() const;
  // The service published under a name, or null.
  platform::PlatformService* Find(std::string_view name) const;
  // The service of type S (published under S::kName), or null.
  template <typename S>
  S* Get() const {
    return static_cast<S*>(Find(S::kName));
  }
  // Offers a message to the handlers in registration order; the first result wins.
  std::optional<MessageResult> OfferTopLevelMessage(WindowHandle window, const Message& message);

  const LumaroServiceRegistry* c_view() const { return &c_view_; }

 private:
  std::vector<std::unique_ptr<PluginRegistrar>> registrars_;
  LumaroServiceRegistry c_view_{};
};

}  // namespace lumaro::host
