// The properties writer of the support report: properties.conf with every
// password taken out, also where a line of another key holds it or one of
// the forms programs encode it in (URL, base64).
//
// Input: a properties.conf text; its password lines (the values of
// PasswordPropertyKeys) give the secrets. Properties:
// - the text keeps its lines: as many line breaks;
// - a password line with a value ends in "=***(confidential)***" (its key
//   masked like any text where it holds a secret);
// - no secret, and no form of one (SecretForms), can be read in what is
//   left between the masks;
// - a line that holds no secret and no form of one stays as it was.
#include <algorithm>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "TevroLinuxInstaller_RunCommand.h"
#include "tevrocorvane_SupportReport.h"

using tevro_fuzz::Visible;

namespace {

const std::string Mask = "***(confidential)***";

/// The lines of `text` at LF only, the last one even when empty.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (const char c : text) {
    if (c == '\n')
      lines.emplace_back();
    else
      lines.back() += c;
  }
  return lines;
}

/// What can be read of `text`: the pieces between the masks.
std::vector<std::string> Readable(const std::string& text) {
  std::vector<std::string> pieces;
  size_t from = 0;
  for (size_t at = text.find(Mask); at != std::string::npos; at = text.find(Mask, from)) {
    pieces.push_back(text.substr(from, at - from));
    from = at + Mask.size();
  }
  pieces.push_back(text.substr(from));
  return pieces;
}

std::string KeyOf(const std::string& line) {
  const size_t equals = line.find('=');
  return equals == std::string::npos ? std::string() : line.substr(0, equals);
}

bool IsPasswordKey(const std::string& key) {
  const auto& keys = PasswordPropertyKeys();
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;  // a properties.conf is short; masking is quadratic in the secrets
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> secrets = PropertySecrets(text);
  const std::vector<std::string> all = ReportSecrets(secrets);
  const std::string masked = MaskedProperties(text, {});
  const std::vector<std::string> in = Lines(text);
  const std::vector<std::string> out = Lines(masked);
  FUZZ_CHECK(in.size() == out.size(), Visible(text) + " became " + Visible(masked));

  for (size_t i = 0; i < in.size(); ++i) {
    const std::string key = KeyOf(in[i]);
    if (IsPasswordKey(key) && in[i].size() > key.size() + 1) {
      const std::string end = "=" + Mask;
      FUZZ_CHECK(out[i].size() >= end.size() && out[i].compare(out[i].size() - end.size(), end.size(), end) == 0,
                 Visible(in[i]) + " became " + Visible(out[i]));
      continue;
    }
    bool holdsSecret = false;
    for (const std::string& secret : all) holdsSecret = holdsSecret || in[i].find(secret) != std::string::npos;
    if (!holdsSecret) FUZZ_CHECK(out[i] == in[i], Visible(in[i]) + " changed to " + Visible(out[i]));
  }
  for (const std::string& piece : Readable(masked))
    for (const std::string& secret : all)
      FUZZ_CHECK(piece.find(secret) == std::string::npos,
                 Visible(secret) + " readable in " + Visible(piece) + " of " + Visible(masked));
  return 0;
}
