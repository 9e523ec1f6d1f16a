// The host's fully qualified name and its check.
#pragma once

#include <string>

/// First word of the first output line of "hostname -f"; empty on failure.
std::string GetFQDN();
/// At most 254 characters and at least three labels, last one letters only.
bool IsValidFQDN(const std::string& name);
