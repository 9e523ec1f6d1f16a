// Network details from NetworkManager and the netmask arithmetic behind the
// DHCP suggestions.
#include "tvnetworkcalculator.h"

#include <array>
#include <cstdint>
#include <limits>
#include <regex>

#include "TevroLinuxInstaller_RunCommand.h"
#include "TevroLinuxInstaller_Text.h"

namespace {

/// Reads a whole number (optional sign, decimal digits, surrounding blanks
/// allowed). Values beyond the int64 range saturate: they are still whole
/// numbers, just very large or very small ones.
bool ReadWholeNumber(const std::string& text, int64_t& number) {
  const std::string trimmed = TrimBlanks(text);
  size_t i = 0;
  bool negative = false;
  if (i < trimmed.size() && (trimmed[i] == '+' || trimmed[i] == '-')) {
    negative = trimmed[i] == '-';
    ++i;
  }
  if (i == trimmed.size()) return false;
  int64_t value = 0;
  bool saturated = false;
  for (; i < trimmed.size(); ++i) {
    const char c = trimmed[i];
    if (c < '0' || c > '9') return false;
    if (!saturated) {
      if (value > (std::numeric_limits<int64_t>::max() - (c - '0')) / 10) {
        saturated = true;
      } else {
        value = value * 10 + (c - '0');
      }
    }
  }
  if (saturated) value = std::numeric_limits<int64_t>::max();
  number = negative ? -value : value;
  return true;
}

uint32_t MaskOfPrefix(int64_t n) {
  if (n <= 0) return 0;
  if (n >= 32) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(0xFFFFFFFFull << (32 - n));
}

std::string DottedText(uint32_t value) {
  return std::to_string((value >> 24) & 0xFF) + "." + std::to_string((value >> 16) & 0xFF) + "." +
         std::to_string((value >> 8) & 0xFF) + "." + std::to_string(value & 0xFF);
}

/// Four numbers of an address that already passed IsValidIP4Address.
uint32_t DottedValue(const std::string& dotted) {
  uint32_t value = 0;
  uint32_t part = 0;
  for (const char c : TrimBlanks(dotted)) {
    if (c == '.') {
      value = (value << 8) | part;
      part = 0;
    } else {
      part = part * 10 + static_cast<uint32_t>(c - '0');
    }
  }
  return (value << 8) | part;
}

}  // namespace

std::vector<std::string> GetNetworkDetails(const std::vector<std::string>& keys) {
  std::string output;
  if (!RunProgramCapture("/bin/sh", {"-c", "echo | nmcli dev show"}, output, false))
    return std::vector<std::string>(keys.size());
  return NetworkDetailsFromListing(output, keys);
}

bool NetworkManagerFound() { return ProgramFound("nmcli"); }

std::vector<std::string> NetworkDetailsFromListing(const std::string& listing, const std::vector<std::string>& keys) {
  std::vector<std::string> values(keys.size());
  for (size_t k = 0; k < keys.size(); ++k) {
    if (keys[k].empty()) continue;  // an empty key would match any colon
    const size_t found = listing.find(keys[k] + ":");
    if (found == std::string::npos) continue;
    size_t begin = found + keys[k].size() + 1;
    while (begin < listing.size() && listing[begin] == ' ') ++begin;
    // A value ends at a blank or at the end of its line (LF, or the CR of
    // a CR LF line end).
    const size_t end = listing.find_first_of(" \n\r", begin);
    values[k] = listing.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  }
  return values;
}

std::string GetNetmask(const std::string& prefix) {
  int64_t n = 0;
  if (!ReadWholeNumber(prefix, n)) return {};
  return DottedText(MaskOfPrefix(n));
}

std::string GetNetworkAddress(const std::string& address, const std::string& netmask) {
  if (!IsValidIP4Address(address)) return {};
  std::string dottedMask;
  if (netmask.find('.') != std::string::npos) {
    if (!IsValidIP4Address(netmask)) return {};
    dottedMask = netmask;
  } else {
    int64_t n = 0;
    if (!ReadWholeNumber(netmask, n) || n <= 0 || n >= 32) return {};
    dottedMask = GetNetmask(std::to_string(n));
  }
  return DottedText(DottedValue(address) & DottedValue(dottedMask));
}

bool IsValidIP4Address(const std::string& text) {
  if (text.empty()) return false;
  const std::string trimmed = TrimBlanks(text);
  // "255.255.255.255" is the longest text that can match; anything longer is
  // refused before the expression runs.
  if (trimmed.size() > 15) return false;
  static const std::regex pattern(
      R"(^(((25[0-5])|(2[0-4]\d)|(1\d{2})|(\d{1,2}))\.){3}(((25[0-5])|(2[0-4]\d)|(1\d{2})|(\d{1,2})))$)");
  return std::regex_match(trimmed, pattern);
}
