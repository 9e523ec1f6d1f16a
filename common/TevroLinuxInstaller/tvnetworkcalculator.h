// The host's network configuration as NetworkManager reports it, and the
// netmask and network-address arithmetic for the DHCP suggestions.
#pragma once

#include <string>
#include <vector>

/// One value per key, from "echo | nmcli dev show"; empty where not found.
std::vector<std::string> GetNetworkDetails(const std::vector<std::string>& keys);
/// Dotted netmask for a prefix length; empty when it is not a whole number.
std::string GetNetmask(const std::string& prefix);
/// Dotted network address; empty when an input is not acceptable.
std::string GetNetworkAddress(const std::string& address, const std::string& netmask);
bool IsValidIP4Address(const std::string& text);
