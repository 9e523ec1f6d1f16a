// The split of a program's output into lines, as it arrives from the pipe in
// pieces of any size. The first input byte chooses the piece sizes, the rest
// is the output.
#include <algorithm>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "TevroLinuxInstaller_RunCommand.h"

using tevro_fuzz::Visible;

namespace {

// The output with every line break (CR LF, lone CR, LF) written as LF.
std::string WithLfBreaks(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') {
      out += '\n';
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      out += bytes[i];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tevro_fuzz::TFuzzInput input(data, size);
  unsigned seed = input.Byte();
  const std::string bytes = input.Rest();

  const std::vector<std::string> lines = SplitOutputLines(bytes);

  // Joining the lines with LF gives the bytes back, each break as LF; only
  // a break at the very end adds no line of its own.
  const std::string expected = WithLfBreaks(bytes);
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) joined += (i > 0 ? "\n" : "") + lines[i];
  if (!expected.empty() && expected.back() == '\n') joined += '\n';
  FUZZ_CHECK(joined == expected, Visible(bytes) + " gave " + Visible(lines));

  // The same bytes in pieces of 0 to 15 bytes give the same lines.
  std::vector<std::string> pieced;
  TOutputLineSplitter splitter(pieced);
  size_t at = 0;
  while (at < bytes.size()) {
    seed = seed * 1103515245u + 12345u;
    const size_t length = std::min<size_t>((seed >> 16) % 16, bytes.size() - at);
    splitter.Append(bytes.data() + at, length);
    at += length;
  }
  splitter.Finish();
  FUZZ_CHECK(pieced == lines, Visible(bytes) + " in pieces gave " + Visible(pieced) + ", whole " + Visible(lines));
  return 0;
}
