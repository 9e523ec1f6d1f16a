// The host's network configuration as NetworkManager reports it, and the
// netmask and network-address arithmetic for the DHCP suggestions.
#pragma once

#include <string>
#include <vector>

/// One value per key, from "echo | nmcli dev show"; empty where not found.
std::vector<std::string> GetNetworkDetails(const std::vector<std::string>& keys);
/// NetworkManager's nmcli is on PATH. Without it GetNetworkDetails finds
/// nothing, and the network page offers only its sample values.
bool NetworkManagerFound();
/// The values of `keys` in an "nmcli dev show" listing: for each key the text
/// after the first "KEY:" and its spaces, up to a space or line end.
std::vector<std::string> NetworkDetailsFromListing(const std::string& listing, const std::vector<std::string>& keys);
/// Dotted netmask for a prefix length; empty when it is not a whole number.
std::string GetNetmask(const std::string& prefix);
/// Dotted network address; empty when an input is not acceptable.
std::string GetNetworkAddress(const std::string& address, const std::string& netmask);
bool IsValidIP4Address(const std::string& text);
