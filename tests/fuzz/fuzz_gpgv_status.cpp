// The judgement of gpgv's status lines (JudgeGpgvStatus), which decides
// whether a downloaded interpreter or setup package is run.
//
// Input: a byte of choices (gpgv's exit status, the keys of the keyring),
// then lines: each line is either a status line put together from the
// bytes (a keyword of gpgv's, its fields, the name notation) or raw text.
// Properties:
// - the verdict is consistent: accepted exactly when there is no problem,
//   a refusal has a reason, an acceptance a fingerprint;
// - accepted only when some signature block (NEWSIG to NEWSIG) holds
//   GOODSIG and one full VALIDSIG with a hash other than MD5 and SHA-1, made
//   by a key that is not RSA or DSA or is one of 2048 bits or more in the
//   keyring, names the file, and holds none of gpgv's complaints; and no
//   block holds BADSIG;
// - and, one of these per input: only status lines count (a line with
//   anything before "[GNUPG:] ", su's prompt, counts for nothing, and lines
//   of other text change nothing); the order of the signature blocks does
//   not change the verdict; a block with BADSIG added refuses an accepted
//   file;
// - what root prints behind a marker is read back line by line.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "TevroLinuxInstaller_Keyring.h"
#include "TevroLinuxInstaller_SignatureCheck.h"

using namespace tevro_fuzz;

namespace {

const std::string Prefix = "[GNUPG:] ";
const std::string Name = "l-tevro-server_4.3.1.6-1.tevro";
const char* const Fingerprints[] = {"C6BD87D6530DAF3B7AC4F1E435AF9BBA7E52ECDF",
                                    "58AE9CA3CDAF2C873B02443E430019C5EC163BA3",
                                    "6911E1CC0AFDE07D3646C2D680C05002DA20DBAF"};
const char* const Keywords[] = {"NEWSIG",        "GOODSIG", "VALIDSIG",       "BADSIG",    "ERRSIG",
                                "NO_PUBKEY",     "EXPSIG",  "EXPKEYSIG",      "REVKEYSIG", "NOTATION_NAME",
                                "NOTATION_DATA", "NODATA",  "KEY_CONSIDERED", "SIG_ID",    "KEYEXPIRED"};

std::string Field(TFuzzInput& input) {
  const uint8_t kind = input.Byte();
  switch (kind % 6) {
    case 0:
      return Fingerprints[input.Byte() % 3];
    case 1:
      return std::to_string(input.Byte() % 24);  // an algorithm, a return code
    case 2:
      return Name;
    case 3:
      return "filename@tevro.example.org";
    case 4:
      return "00";
    default:
      return input.Piece(12);
  }
}

std::string StatusLine(TFuzzInput& input) {
  const uint8_t how = input.Byte();
  std::string line;
  if (how % 5 == 0) {
    line = input.Piece(40);  // any text
  } else {
    line = Prefix + Keywords[input.Byte() % (sizeof Keywords / sizeof Keywords[0])];
    const int fields = input.Byte() % 12;
    for (int i = 0; i < fields; ++i) line += " " + Field(input);
    if (how % 5 == 1) line = input.Piece(10) + line;  // something before the prefix
  }
  // One line each: a line break would make lines of its own.
  std::replace(line.begin(), line.end(), '\n', ' ');
  std::replace(line.begin(), line.end(), '\r', ' ');
  return line;
}

/// What a signature block (NEWSIG to NEWSIG) holds, by a reading of its own.
struct TBlock {
  bool Good = false, Complaint = false, Bad = false, NamedData = false;
  size_t Confirmations = 0;
  size_t ConfirmationWords = 0;
  std::string_view Key, KeyAlgorithm, Hash;
};

std::vector<TBlock> Blocks(const std::vector<std::string>& lines) {
  std::vector<TBlock> blocks;
  for (const std::string& line : lines) {
    if (line.compare(0, Prefix.size(), Prefix) != 0) continue;
    std::string_view words[12];
    size_t count = 0;
    const std::string_view text = std::string_view(line).substr(Prefix.size());
    for (size_t at = 0; at <= text.size() && count < 12;) {
      size_t end = text.find(' ', at);
      if (end == std::string_view::npos) end = text.size();
      if (end > at) words[count++] = text.substr(at, end - at);
      at = end + 1;
    }
    if (count == 0) continue;
    const std::string_view keyword = words[0];
    if (keyword == "NEWSIG") blocks.emplace_back();
    if (blocks.empty()) continue;
    TBlock& block = blocks.back();
    if (keyword == "GOODSIG") block.Good = true;
    if (keyword == "BADSIG") block.Bad = true;
    for (const char* complaint : {"BADSIG", "ERRSIG", "NO_PUBKEY", "EXPSIG", "EXPKEYSIG", "REVKEYSIG"})
      if (keyword == complaint) block.Complaint = true;
    if (keyword == "NOTATION_DATA" && count > 1) block.NamedData = true;
    if (keyword == "VALIDSIG" && ++block.Confirmations == 1) {
      block.ConfirmationWords = count;
      if (count >= 10) {
        block.Key = words[1];
        block.KeyAlgorithm = words[7];
        block.Hash = words[8];
      }
    }
  }
  return blocks;
}

/// A block that could pass: the conditions the policy states, read from the
/// lines directly (the name only as a NOTATION_DATA at all).
bool MayPass(const TBlock& block, const std::vector<TKeyringKey>& keys) {
  if (block.Complaint || !block.Good || block.Confirmations != 1 || block.ConfirmationWords < 10 || !block.NamedData)
    return false;
  if (block.Hash == "1" || block.Hash == "2") return false;
  const std::string_view algorithm = block.KeyAlgorithm;
  if (algorithm != "1" && algorithm != "2" && algorithm != "3" && algorithm != "17") return true;
  for (const TKeyringKey& key : keys)
    if (key.Fingerprint == block.Key && key.Bits >= MinimumKeyBits) return true;
  return false;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzInput input(data, size);
  const uint8_t choices = input.Byte();
  const bool exitedZero = (choices & 1) != 0;
  std::vector<TKeyringKey> keys;
  for (int i = 0; i < 3; ++i)
    if ((choices >> (1 + i)) & 1)
      keys.push_back({Fingerprints[i], i == 2 ? 17 : 1, static_cast<unsigned>(i == 1 ? 1024 : 2048 + (choices >> 4))});
  std::vector<std::string> lines;
  while (!input.Empty() && lines.size() < 20) lines.push_back(StatusLine(input));

  const TSignatureVerdict verdict = JudgeGpgvStatus(exitedZero, Joined(lines), Name, keys);
  FUZZ_CHECK(verdict.Accepted == (verdict.Problem == TSignatureProblem::None), "verdict and problem disagree");
  FUZZ_CHECK(verdict.Accepted || !verdict.Reason.empty(), "a refusal without a reason");

  const std::vector<TBlock> blocks = Blocks(lines);
  if (verdict.Accepted) {
    FUZZ_CHECK(std::any_of(blocks.begin(), blocks.end(), [&](const TBlock& b) { return MayPass(b, keys); }),
               "accepted without a block that may pass: " + Visible(lines));
    FUZZ_CHECK(std::none_of(blocks.begin(), blocks.end(), [](const TBlock& b) { return b.Bad; }),
               "accepted with a BAD signature: " + Visible(lines));
  }

  // One of the checks that judge the output again, by the choices' top
  // bits (each judgement of a whole output costs as much as the first).
  switch ((choices >> 5) & 3) {
    case 0: {
      // Other text between the lines counts for nothing.
      std::vector<std::string> noisy;
      for (const std::string& line : lines) {
        noisy.push_back("gpgv: " + line);
        noisy.push_back(line);
      }
      const TSignatureVerdict withNoise = JudgeGpgvStatus(exitedZero, Joined(noisy), Name, keys);
      FUZZ_CHECK(withNoise.Accepted == verdict.Accepted && withNoise.Problem == verdict.Problem,
                 "other text changed the verdict: " + Visible(lines));
      break;
    }
    case 1: {
      // Status lines behind a prompt count for nothing.
      std::vector<std::string> prompted = lines;
      for (std::string& line : prompted) line = "Password: " + line;
      FUZZ_CHECK(!JudgeGpgvStatus(exitedZero, Joined(prompted), Name, keys).Accepted,
                 "lines behind a prompt were taken for status lines: " + Visible(lines));
      break;
    }
    case 2: {
      // The blocks in the other order: the same acceptance.
      std::vector<std::string> head;
      std::vector<std::vector<std::string>> parts;
      for (const std::string& line : lines) {
        const bool starts = line.compare(0, Prefix.size() + 6, Prefix + "NEWSIG") == 0 &&
                            (line.size() == Prefix.size() + 6 || line[Prefix.size() + 6] == ' ');
        if (starts) parts.emplace_back();
        (parts.empty() ? head : parts.back()).push_back(line);
      }
      std::reverse(parts.begin(), parts.end());
      std::vector<std::string> reordered = head;
      for (const auto& part : parts) reordered.insert(reordered.end(), part.begin(), part.end());
      FUZZ_CHECK(JudgeGpgvStatus(exitedZero, Joined(reordered), Name, keys).Accepted == verdict.Accepted,
                 "the order of the signatures changed the verdict: " + Visible(lines));
      break;
    }
    default:
      // A BAD signature added spoils an accepted file.
      if (verdict.Accepted) {
        std::vector<std::string> spoilt = lines;
        spoilt.push_back(Prefix + "NEWSIG");
        spoilt.push_back(Prefix + "BADSIG 35AF9BBA7E52ECDF Key <k@tevro.example.org>");
        const TSignatureVerdict bad = JudgeGpgvStatus(exitedZero, Joined(spoilt), Name, keys);
        FUZZ_CHECK(!bad.Accepted && bad.Problem == TSignatureProblem::BadSignature, "a BAD signature was passed over");
      }
      break;
  }

  // Root's marked copy of the status file gives the lines back.
  const std::string marker = "gpgv-status-AbCdEfGhIjKl: ";
  std::string marked = "Password: ";
  std::string expected;
  for (const std::string& line : lines) {
    marked += marker + line + "\n";
    expected += line + "\n";
  }
  FUZZ_CHECK(MarkedLines(marked, marker) == expected,
             Visible(expected) + " came back as " + Visible(MarkedLines(marked, marker)));
  return 0;
}
