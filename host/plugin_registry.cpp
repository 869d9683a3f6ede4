/*
 * Keeps platform services under their registration names in one vector of registrars. Lookups scan
 * it in order, so the first request for a name also decides when its message handlers are asked.
 * The constructor fills a table of captureless lambdas that get the registry back through context,
 * so outside callers read the same data.
 */
#include "host/plugin_registry.h"

namespace lumaro::host {

void PluginRegistrar::AddTopLevelMessageHandler(TopLevelMessageHandler handler) {
  handlers_.push_back(std::move(handler));
}

PluginRegistry::PluginRegistry() {
  // The view stores this object's address and is valid only while the registry lives.
  c_view_.context = this;
  c_view_.count = [](void* context) -> size_t { return static_cast<PluginRegistry*>(context)->registrars_.size(); };
  c_view_.name_at = [](void* context, size_t index) -> const char* {
    const auto& registrars = static_cast<PluginRegistry*>(context)->registrars_;
    return index < registrars.size() ? registrars[index]->name().c_str() : nullptr;
  };
  c_view_.find = [](void* context, const char* name) -> const void* {
    // The application casts it back to PlatformService* (lumaro::platform::Find).
    return name != nullptr ? static_cast<const void*>(static_cast<PluginRegistry*>(context)->Find(name)) : nullptr;
  };
}

PluginRegistrar& PluginRegistry::GetRegistrarForPlugin(std::string_view name) {
  for (const auto& registrar : registrars_) {
    if (registrar->name() == name) {
      return *registrar;
    }
  }
  // Registrars are held by pointer, so the returned reference survives later growth of the vector.
  return *registrars_.emplace_back(std::make_unique<PluginRegistrar>(std::string(name)));
}

std::vector<std::string> PluginRegistry::Names() const {
  std::vector<std::string> names;
  for (const auto& registrar : registrars_) {
    names.push_back(registrar->name());
  }
  return names;
}

platform::PlatformService* PluginRegistry::Find(std::string_view name) const {
  for (const auto& registrar : registrars_) {
    if (registrar->name() == name) {
      return registrar->service();
    }
  }
  return nullptr;
}

std::optional<MessageResult> PluginRegistry::OfferTopLevelMessage(WindowHandle window, const Message& message) {
  for (const auto& registrar : registrars_) {
    for (const auto& handler : registrar->handlers_) {
      // A set optional ends the search, even when it holds 0.
      if (auto result = handler(window, message)) {
        return result;
      }
    }
  }
  return std::nullopt;
}

}  // namespace lumaro::host
