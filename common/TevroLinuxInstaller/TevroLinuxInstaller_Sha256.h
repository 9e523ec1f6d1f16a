// SHA-256 (FIPS 180-4) of a byte string, for digests the program keeps of its
// own data (never of a password).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

std::array<uint8_t, 32> Sha256(std::string_view bytes);
/// The digest as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);
