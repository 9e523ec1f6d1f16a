// The lines taken from the output of "lsb_release --all". The input is used
// twice: as the output itself, and as the keys and values of an output
// written the way lsb_release writes it, which must be read back exactly.
#include <algorithm>
#include <string>
#include <vector>

#include "DistributionInfo.h"
#include "FuzzSupport.h"
#include "TevroLinuxInstaller_Text.h"

using tevro_fuzz::Visible;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string output(reinterpret_cast<const char*>(data), size);

  // Any output: one line per output line with a colon, in order, each a key
  // without colon, "=", and a trimmed value without colon, on one line.
  std::vector<std::string> list = {"kept"};
  AppendLsbReleaseInfo(output, list);
  FUZZ_CHECK(!list.empty() && list.front() == "kept", "the list's earlier line is gone");
  std::vector<std::string> withColon;
  size_t start = 0;
  for (;;) {
    const size_t end = output.find('\n', start);
    const std::string piece = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (piece.find(':') != std::string::npos) withColon.push_back(piece);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  FUZZ_CHECK(list.size() == withColon.size() + 1, Visible(output) + " gave " + Visible(list));
  for (size_t i = 0; i < withColon.size(); ++i) {
    const std::string& line = list[i + 1];
    const std::string key = withColon[i].substr(0, withColon[i].find(':'));
    FUZZ_CHECK(line.compare(0, key.size() + 1, key + "=") == 0, Visible(withColon[i]) + " gave " + Visible(line));
    const std::string value = line.substr(key.size() + 1);
    FUZZ_CHECK(value.find_first_of(":\n") == std::string::npos, Visible(withColon[i]) + " gave " + Visible(line));
    FUZZ_CHECK(value == TrimBlanks(value), "untrimmed value " + Visible(value));
    FUZZ_CHECK(withColon[i].find(value) != std::string::npos, Visible(value) + " is not in " + Visible(withColon[i]));
  }

  // Written pairs come back: each input line is a key and a value split at
  // its first tab; keys lose their colons, values their colons and outer
  // blanks, and the output carries them as "Key:<tab>Value".
  std::vector<std::string> expected;
  std::string written;
  start = 0;
  while (start < output.size()) {
    const size_t end = std::min(output.find('\n', start), output.size());
    const std::string piece = output.substr(start, end - start);
    start = end + 1;
    const size_t tab = piece.find('\t');
    std::string key = piece.substr(0, tab);
    std::string value = tab == std::string::npos ? std::string() : piece.substr(tab + 1);
    std::erase(key, ':');
    std::erase(value, ':');
    value = TrimBlanks(value);
    written += key + ":\t" + value + "\n";
    expected.push_back(key + "=" + value);
  }
  std::vector<std::string> reread;
  AppendLsbReleaseInfo(written, reread);
  FUZZ_CHECK(reread == expected, Visible(written) + " gave " + Visible(reread) + " instead of " + Visible(expected));
  return 0;
}
