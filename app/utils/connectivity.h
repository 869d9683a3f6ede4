#pragma once

#include <set>

namespace app {

enum class ConnectionKind { Wifi, Mobile, Ethernet, Vpn, Bluetooth, Other };

// The connection kinds the machine has now.
class Connectivity {
 public:
  virtual ~Connectivity() = default;
  virtual std::set<ConnectionKind> connectionKinds() const = 0;
};

// The network interfaces that are up and running, with an address, by their type:
// Wi-Fi, Ethernet, PPP (mobile), virtual tunnels (VPN); loopback is left out.
class InterfaceConnectivity final : public Connectivity {
 public:
  std::set<ConnectionKind> connectionKinds() const override;
};

// The process's connectivity facility, made at first use.
Connectivity& defaultConnectivity();

// True when Wi-Fi, mobile, Ethernet or VPN is among the current connection kinds.
bool isInternetConnectionAvailable(const Connectivity& connectivity = defaultConnectivity());

}  // namespace app
