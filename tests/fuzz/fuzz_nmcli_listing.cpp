// The network details taken from an "nmcli dev show" listing, and the
// netmask and network-address arithmetic the network page applies to them.
// The input is used twice: as the listing itself, and as the values of a
// listing of two device blocks written the way nmcli writes it, whose values
// must be read back from the first block that has them.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "tvnetworkcalculator.h"

using tevro_fuzz::Visible;

namespace {

const std::vector<std::string> Keys = {"IP4.ADDRESS[1]", "IP4.ADDRESS[2]", "IP4.ADDRESS[3]", "IP4.DOMAIN[1]",
                                       "IP4.DOMAIN[2]",  "IP4.DOMAIN[3]",  "IP4.DNS[1]",     "IP4.DNS[2]",
                                       "IP4.DNS[3]",     "IP4.GATEWAY"};

// Four numbers 0 to 255 joined by dots, read without the program's pattern.
bool DottedNumbers(const std::string& text, uint32_t& value) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  value = 0;
  int parts = 0;
  size_t at = begin;
  while (parts < 4) {
    size_t digits = 0;
    uint32_t number = 0;
    while (at < end && text[at] >= '0' && text[at] <= '9' && digits < 4) {
      number = number * 10 + static_cast<uint32_t>(text[at] - '0');
      ++at;
      ++digits;
    }
    if (digits == 0 || digits > 3 || number > 255) return false;
    value = (value << 8) | number;
    if (++parts < 4) {
      if (at >= end || text[at] != '.') return false;
      ++at;
    }
  }
  return at == end;
}

void CheckArithmetic(const std::string& address, const std::string& prefix) {
  uint32_t value = 0;
  if (IsValidIP4Address(address)) FUZZ_CHECK(DottedNumbers(address, value), "accepted " + Visible(address));

  const std::string mask = GetNetmask(prefix);
  uint32_t maskValue = 0;
  if (!mask.empty()) {
    FUZZ_CHECK(DottedNumbers(mask, maskValue), Visible(prefix) + " gave the netmask " + Visible(mask));
    FUZZ_CHECK(((~maskValue) & ((~maskValue) + 1)) == 0, "not a run of leading ones: " + Visible(mask));
  }
  const std::string network = GetNetworkAddress(address, prefix);
  if (!network.empty()) {
    uint32_t networkValue = 0;
    FUZZ_CHECK(IsValidIP4Address(address), "a network for the refused address " + Visible(address));
    FUZZ_CHECK(DottedNumbers(address, value) && DottedNumbers(network, networkValue), Visible(network));
    uint32_t used = 0;
    FUZZ_CHECK(DottedNumbers(prefix.find('.') != std::string::npos ? prefix : GetNetmask(prefix), used),
               "a network for the refused netmask " + Visible(prefix));
    FUZZ_CHECK(networkValue == (value & used),
               Visible(address) + " / " + Visible(prefix) + " gave " + Visible(network));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string listing(reinterpret_cast<const char*>(data), size);

  // Any listing: one value per key, each found after its key and colon,
  // without blanks or line ends.
  const std::vector<std::string> values = NetworkDetailsFromListing(listing, Keys);
  FUZZ_CHECK(values.size() == Keys.size(), "one value per key");
  for (size_t k = 0; k < Keys.size(); ++k) {
    if (values[k].empty()) continue;
    FUZZ_CHECK(values[k].find_first_of(" \r\n") == std::string::npos, Visible(values[k]));
    const size_t at = listing.find(Keys[k] + ":");
    FUZZ_CHECK(at != std::string::npos && listing.find(values[k], at) != std::string::npos,
               Visible(values[k]) + " for " + Keys[k]);
  }
  for (size_t k = 0; k < 3; ++k) {
    const size_t slash = values[k].find('/');
    CheckArithmetic(values[k].substr(0, slash), slash == std::string::npos ? "" : values[k].substr(slash + 1));
  }
  if (!values[6].empty()) CheckArithmetic(values[6], values[9]);

  // Written blocks come back: the input's words (split at blanks, without
  // colons) are the values, given out to the keys of two device blocks; a
  // key missing from the first block takes its value from the second.
  std::vector<std::string> words;
  std::string word;
  for (const char c : listing + " ") {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else if (c != ':') {
      word += c;
    }
  }
  std::vector<std::string> expected(Keys.size());
  std::string blocks[2];
  std::vector<bool> inBlock[2] = {std::vector<bool>(Keys.size()), std::vector<bool>(Keys.size())};
  for (size_t w = 0; w < words.size() && w < 2 * Keys.size(); ++w) {
    const size_t key = (w * 7 + words[w].size()) % Keys.size();
    const int block = static_cast<unsigned char>(words[w][0]) % 2;
    if (inBlock[block][key]) continue;
    inBlock[block][key] = true;
    blocks[block] += Keys[key] + ":" + std::string(1 + w % 20, ' ') + words[w] + (w % 3 == 0 ? "\r\n" : "\n");
    if (block == 0 || !inBlock[0][key]) expected[key] = words[w];
  }
  const std::string written = "GENERAL.DEVICE:                         eth0\n" + blocks[0] +
                              "\nGENERAL.DEVICE:                         eth1\n" + blocks[1];
  const std::vector<std::string> reread = NetworkDetailsFromListing(written, Keys);
  FUZZ_CHECK(reread == expected, Visible(written) + " gave " + Visible(reread) + " instead of " + Visible(expected));
  return 0;
}
