/*
 * Turns the bytes of a binary OpenPGP keyring into a list of key fingerprints, algorithms and
 * sizes. ReadKeyringFile loads the file and passes its bytes to ReadKeyringKeys, which steps
 * through the packets with TPacketReader, takes a size with MpiBits and a fingerprint with
 * Sha1Hex. Packet bodies are views into the caller's bytes, which must stay in place during the
 * walk. A damaged packet ends the walk with false; the keys read before it stay in the vector.
 */
#include "TevroLinuxInstaller_Keyring.h"

#include <array>
#include <fstream>
#include <sstream>

namespace {

// Needs 1 to 31 bits, because a shift by 32 is undefined; the calls here use 1, 5 and 30.
uint32_t RotateLeft(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

/// One 64-byte block of SHA-1 (FIPS 180-4, 6.1.2).
void Sha1Block(std::array<uint32_t, 5>& h, const unsigned char* block) {
  uint32_t w[80];
  // Words are big-endian. The casts come before the shifts, since a byte of 0x80 or more, promoted
  // to int, would overflow when shifted by 24.
  for (int t = 0; t < 16; ++t)
    w[t] = static_cast<uint32_t>(block[4 * t]) << 24 | static_cast<uint32_t>(block[4 * t + 1]) << 16 |
           static_cast<uint32_t>(block[4 * t + 2]) << 8 | static_cast<uint32_t>(block[4 * t + 3]);
  for (int t = 16; t < 80; ++t) w[t] = RotateLeft(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  for (int t = 0; t < 80; ++t) {
    uint32_t f, k;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    const uint32_t temp = RotateLeft(a, 5) + f + e + k + w[t];
    // Moves from e back to a so that each variable takes its neighbour's old value; temp is
    // computed first because it needs the old a and e.
    e = d;
    d = c;
    c = RotateLeft(b, 30);
    b = a;
    a = temp;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
}

/// Reads the packets of a keyring one by one.
class TPacketReader {
public:
  explicit TPacketReader(std::string_view bytes) : bytes_(bytes) {}

  // Next reads its first byte unchecked, so call it only while this is false.
  bool AtEnd() const { return at_ >= bytes_.size(); }
  /// The next packet's tag and body; false with `error` when it is damaged.
  bool Next(int& tag, std::string_view& body, std::string& error) {
    const auto byte = [this](size_t i) { return static_cast<unsigned char>(bytes_[i]); };
    const unsigned char first = byte(at_);
    if ((first & 0x80) == 0) return Fail(error, "a packet does not begin with a packet tag");
    size_t length = 0;
    size_t header = 0;
    if (first & 0x40) {
      // The new packet format: one, two or five octets of length.
      tag = first & 0x3F;
      if (at_ + 1 >= bytes_.size()) return Fail(error, "a packet ends in its header");
      const unsigned char l1 = byte(at_ + 1);
      if (l1 < 192) {
        length = l1;
        header = 2;
      } else if (l1 < 224) {
        if (at_ + 2 >= bytes_.size()) return Fail(error, "a packet ends in its header");
        // Two octets cover 192 to 8383: 192, 0 gives 0 + 0 + 192, and 223, 255 gives 7936 + 255 +
        // 192.
        length = (static_cast<size_t>(l1 - 192) << 8) + byte(at_ + 2) + 192;
        header = 3;
      } else if (l1 == 255) {
        if (at_ + 5 >= bytes_.size()) return Fail(error, "a packet ends in its header");
        length = static_cast<size_t>(byte(at_ + 2)) << 24 | static_cast<size_t>(byte(at_ + 3)) << 16 |
                 static_cast<size_t>(byte(at_ + 4)) << 8 | byte(at_ + 5);
        header = 6;
      } else {
        return Fail(error, "a packet of partial lengths, which no keyring holds");
      }
    } else {
      // The old packet format: the length type in the low two bits.
      tag = (first >> 2) & 0x0F;
      // For example, a first byte of 0x99 gives tag 6 and type 1, so two length octets follow.
      const int type = first & 3;
      if (type == 3) return Fail(error, "a packet of indeterminate length, which no keyring holds");
      const size_t octets = type == 0 ? 1 : type == 1 ? 2 : 4;
      if (at_ + octets >= bytes_.size()) return Fail(error, "a packet ends in its header");
      for (size_t i = 1; i <= octets; ++i) length = length << 8 | byte(at_ + i);
      header = 1 + octets;
    }
    // The checks above keep at_ + header within the size, so the subtraction cannot wrap; adding
    // length to the position instead could overflow where size_t has 32 bits.
    if (bytes_.size() - at_ - header < length) return Fail(error, "a packet ends before its length");
    body = bytes_.substr(at_ + header, length);
    at_ += header + length;
    return true;
  }

private:
  static bool Fail(std::string& error, const char* what) {
    error = what;
    return false;
  }
  std::string_view bytes_;
  size_t at_ = 0;
};

/// Bit count of the multiprecision integer at `at` of `body`; 0 when none.
unsigned MpiBits(std::string_view body, size_t at) {
  if (body.size() < at + 2) return 0;
  return static_cast<unsigned>(static_cast<unsigned char>(body[at])) << 8 | static_cast<unsigned char>(body[at + 1]);
}

}  // namespace

std::string Sha1Hex(std::string_view bytes) {
  std::array<uint32_t, 5> h = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  size_t at = 0;
  for (; bytes.size() - at >= 64; at += 64) Sha1Block(h, reinterpret_cast<const unsigned char*>(bytes.data() + at));
  // The last bytes, a 1 bit, zeros, and the length in bits (64 bits, big-endian).
  unsigned char tail[128] = {};
  const size_t rest = bytes.size() - at;
  for (size_t i = 0; i < rest; ++i) tail[i] = static_cast<unsigned char>(bytes[at + i]);
  tail[rest] = 0x80;
  // Padding takes at least 9 bytes, the 0x80 and the 8 of length: a rest of 55 fills one block
  // exactly, 56 needs a second.
  const size_t blocks = rest + 9 > 64 ? 2 : 1;
  const uint64_t bits = static_cast<uint64_t>(bytes.size()) * 8;
  for (int i = 0; i < 8; ++i) tail[blocks * 64 - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  for (size_t b = 0; b < blocks; ++b) Sha1Block(h, tail + 64 * b);
  static const char hex[] = "0123456789ABCDEF";
  std::string text;
  for (const uint32_t word : h)
    for (int shift = 28; shift >= 0; shift -= 4) text += hex[(word >> shift) & 0xF];
  return text;
}

bool ReadKeyringKeys(std::string_view bytes, std::vector<TKeyringKey>& keys, std::string& error) {
  keys.clear();
  TPacketReader reader(bytes);
  while (!reader.AtEnd()) {
    int tag = 0;
    std::string_view body;
    if (!reader.Next(tag, body, error)) return false;
    // Public keys (6) and public subkeys (14) of version 4: version,
    // creation time, algorithm, then the key's numbers.
    if ((tag != 6 && tag != 14) || body.size() < 6 || body[0] != 4) continue;
    TKeyringKey key;
    key.Algorithm = static_cast<unsigned char>(body[5]);
    // The first number starts at offset 6, after version (1), time (4) and algorithm (1); a count
    // of 0x08 0x00 reads as 2048 bits. Other algorithms keep 0.
    if (key.Algorithm == 1 || key.Algorithm == 2 || key.Algorithm == 3 || key.Algorithm == 17)
      key.Bits = MpiBits(body, 6);
    // The fingerprint hashes 0x99, the body's length in two octets, the body.
    std::string hashed;
    // The same 0x99 goes in for subkeys and new-format packets, whatever header byte the packet
    // had.
    hashed += static_cast<char>(0x99);
    hashed += static_cast<char>((body.size() >> 8) & 0xFF);
    hashed += static_cast<char>(body.size() & 0xFF);
    hashed += body;
    key.Fingerprint = Sha1Hex(hashed);
    keys.push_back(key);
  }
  return true;
}

bool ReadKeyringFile(const std::string& path, std::vector<TKeyringKey>& keys, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  // When the file cannot be opened, keys keeps its old content, unlike a failed parse, which has
  // cleared it first.
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return ReadKeyringKeys(bytes.str(), keys, error);
}
