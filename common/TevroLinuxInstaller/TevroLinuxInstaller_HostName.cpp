// The host's fully qualified DNS name, as "hostname -f" reports it, and the
// check of its form.
#include "TevroLinuxInstaller_HostName.h"

#include <regex>

#include "TevroLinuxInstaller_RunCommand.h"
#include "tvlog.h"

namespace {
constexpr size_t MaxFQDNLength = 254;
}

std::string GetFQDN() {
  LogIfOpen("Try getting FQDN from command line:", 6);
  std::string name = GetCommandOutput("hostname -f");
  const size_t blank = name.find(' ');
  if (blank != std::string::npos) name.erase(blank);
  LogIfOpen("Command line result for FQDN: " + name, 6);
  return name;
}

bool IsValidFQDN(const std::string& name) {
  // The length test comes first: it also keeps the expression away from long
  // texts, where a backtracking matcher would recurse deeply.
  if (name.size() > MaxFQDNLength) return false;
  static const std::regex pattern(
      R"(^[a-zA-Z0-9][a-zA-Z0-9\-_]{0,62}\.([a-zA-Z0-9][a-zA-Z0-9\-_]{0,62}\.){1,}[a-zA-Z]{2,63}$)");
  return std::regex_match(name, pattern);
}
