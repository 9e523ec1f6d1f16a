// Reading /etc/os-release (the release information when lsb_release fails).
// The input is used twice: as the file itself, and as the values of a file
// written the way os-release writes them, which must be read back exactly.
#include <algorithm>
#include <string>
#include <vector>

#include "DistributionInfo.h"
#include "FuzzSupport.h"

using tevro_fuzz::Visible;

namespace {

const std::vector<std::string> KeyMap = {
    "Distributor ID=ID",
    "Description=PRETTY_NAME",
    "Release=VERSION_ID",
    "Codename=VERSION_CODENAME",
};
const char* const OutputKeys[] = {"Distributor ID", "Description", "Release", "Codename"};
const char* const FileKeys[] = {"ID", "PRETTY_NAME", "VERSION_ID", "VERSION_CODENAME"};

// The file's reading, in memory; for one input in eight also through a
// file, which must read the same.
std::vector<std::string> ReadThrough(const std::string& contents, bool throughFile) {
  std::vector<std::string> list;
  ReadReleaseText(contents, KeyMap, list);
  if (throughFile) {
    const std::string path = tevro_fuzz::PrivateDirectory() + "/os-release";
    tevro_fuzz::WriteWholeFile(path, contents);
    std::vector<std::string> fromFile;
    FUZZ_CHECK(ReadReleaseFile(path, KeyMap, fromFile), "a readable file was refused: " + Visible(contents));
    FUZZ_CHECK(fromFile == list, "the file read otherwise: " + Visible(contents));
  }
  return list;
}

// A value as os-release writes it: in double quotes, a quote inside doubled.
std::string Quoted(const std::string& value) {
  std::string out = "\"";
  for (const char c : value) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string LowerAsciiText(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string contents(reinterpret_cast<const char*>(data), size);

  // Any file: exactly the four lines, in their order, each value on one line.
  const bool throughFile = size % 8 == 0;
  const std::vector<std::string> list = ReadThrough(contents, throughFile);
  FUZZ_CHECK(list.size() == 4, Visible(contents) + " gave " + Visible(list));
  for (size_t k = 0; k < 4; ++k) {
    const std::string prefix = std::string(OutputKeys[k]) + "=";
    FUZZ_CHECK(list[k].compare(0, prefix.size(), prefix) == 0, Visible(list[k]));
    FUZZ_CHECK(list[k].find_first_of("\r\n") == std::string::npos, "a value spans lines: " + Visible(list[k]));
  }

  // Written values come back: the four values are the first four lines of
  // the input (without their breaks); the rest of the input follows as
  // further lines, and the letter case of the keys and the line ends vary.
  std::vector<std::string> values;
  size_t start = 0;
  while (values.size() < 4 && start <= contents.size()) {
    const size_t end = std::min(contents.find('\n', start), contents.size());
    std::string value = contents.substr(start, end - start);
    for (char& c : value)
      if (c == '\r') c = ' ';
    values.push_back(value);
    start = end + 1;
  }
  while (values.size() < 4) values.emplace_back();
  const unsigned style = size > 0 ? data[size - 1] : 0;
  std::string file;
  for (size_t k = 0; k < 4; ++k) {
    const bool quote = ((style >> k) & 1) != 0 || (!values[k].empty() && values[k][0] == '"');
    const std::string key = ((style >> 4) & 1) != 0 ? LowerAsciiText(FileKeys[k]) : FileKeys[k];
    file += key + "=" + (quote ? Quoted(values[k]) : values[k]) + (((style >> 5) & 1) != 0 ? "\r\n" : "\n");
  }
  if (start < contents.size()) file += contents.substr(start);
  const std::vector<std::string> reread = ReadThrough(file, throughFile);
  for (size_t k = 0; k < 4; ++k) {
    const std::string line = std::string(OutputKeys[k]) + "=" + values[k];
    FUZZ_CHECK(reread[k] == line, Visible(file) + " gave " + Visible(reread[k]) + " instead of " + Visible(line));
  }
  return 0;
}
