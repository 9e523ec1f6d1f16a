// A deliberately broken copy of the output-line splitter, for the test of
// the fuzzing harness only (never part of the product): it forgets that a
// CR ended the previous piece, so a CR LF cut between two reads gives an
// extra empty line. The output_lines target must find that.
#include <cstring>
#include <string>
#include <vector>

#include "TevroLinuxInstaller_RunCommand.h"

TOutputLineSplitter::TOutputLineSplitter(std::vector<std::string>& lines) : lines_(&lines) {}

void TOutputLineSplitter::Append(const char* data, size_t size) {
  size_t pos = 0;
  while (pos < size) {
    const char* begin = data + pos;
    const size_t rest = size - pos;
    const void* lf = std::memchr(begin, '\n', rest);
    const void* cr = std::memchr(begin, '\r', lf ? static_cast<const char*>(lf) - begin : rest);
    const char* brk = static_cast<const char*>(cr ? cr : lf);
    if (brk == nullptr) {
      partial_.append(begin, rest);
      return;
    }
    Emit(begin, static_cast<size_t>(brk - begin));
    pos = static_cast<size_t>(brk - data) + 1;
    if (*brk == '\r' && pos < size && data[pos] == '\n') ++pos;
  }
}

void TOutputLineSplitter::Finish() {
  pendingCr_ = false;  // never set: the fault
  if (!partial_.empty()) {
    lines_->push_back(std::move(partial_));
    partial_.clear();
  }
}

void TOutputLineSplitter::Emit(const char* data, size_t size) {
  partial_.append(data, size);
  lines_->push_back(std::move(partial_));
  partial_.clear();
}

std::vector<std::string> SplitOutputLines(const std::string& bytes) {
  std::vector<std::string> lines;
  TOutputLineSplitter splitter(lines);
  splitter.Append(bytes.data(), bytes.size());
  splitter.Finish();
  return lines;
}
