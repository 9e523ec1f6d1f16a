// The log's cleaning and masking: every message becomes one line of the
// fixed format, and no registered secret is left readable in it, also not
// in part, also in the failure lines of the command runners that cut long
// output.
//
// Input: one byte with the number of secrets (low four bits, modulo 5) and
// whether the runners' lines are checked too (both high bits: starting
// programs is slow, so only a quarter of the inputs do), each
// secret as a length byte and its bytes, the level and indentation bytes,
// then the message. Properties:
// - without secrets the written line is exactly the line format around the
//   cleaned message (trailing blanks and control characters cut, arrows
//   rewritten, control characters made visible);
// - with secrets the written message is the message with some occurrences
//   of secrets replaced by the mask, nothing else changed (a mask is never
//   garbled); no byte of an occurrence of a secret stays readable, unless
//   that occurrence overlaps a masked occurrence of a secret at least as
//   long (two overlapping occurrences cannot both be masked whole); the
//   runners' cut of long output leaves no part of a secret readable either.
// The message is kept free of "*", so that every "*" in the line belongs to
// an inserted mask.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "TevroPackageDownloader.h"
#include "tvRunCommandElevated.h"
#include "tvlog.h"

using tevro_fuzz::Visible;

namespace {

const std::string Mask = "***(confidential)***";
constexpr size_t LineHead = 33;  // "[6] [yyyy-mm-dd hh:nn:ss.zzz] [] "

TLogInfo& TheLog() {
  static TLogInfo* log = [] {
    auto* created = new TLogInfo();
    created->MainLogDir = created->PartLogDir = tevro_fuzz::PrivateDirectory();
    created->WritePartFile = false;
    created->OpenLogFile("fuzz.log");
    FUZZ_CHECK(created->MainLogOpen, "the fuzz log does not open");
    LogInfo = created;
    return created;
  }();
  return *log;
}

std::string MainLogText() {
  std::ifstream in(TheLog().FileName, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void EmptyMainLog() { FUZZ_CHECK(truncate(TheLog().FileName.c_str(), 0) == 0, "cannot empty the log"); }

std::string Escaped(char c) {
  switch (static_cast<unsigned char>(c)) {
    case 0: return "\\u0000";
    case 7: return "\\a";
    case 10: return "\\n";
    case 11: return "\\v";
    case 12: return "\\f";
    case 13: return "\\r";
    case 1: case 8: case 9: return std::string(1, c);
    default:
      if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) == 127) return "\\c";
      return std::string(1, c);
  }
}

// The cleaning of a message without secrets, as the line format states it.
std::string Cleaned(std::string text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.pop_back();
  std::string arrows;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 4, " -->") == 0) {
      arrows += " ==>";
      i += 3;
    } else {
      arrows += text[i];
    }
  }
  if (arrows.compare(0, 3, "-->") == 0) arrows.replace(0, 3, "==>");
  std::string out;
  for (const char c : arrows) out += Escaped(c);
  return out;
}

// The lines written since the log was emptied, each checked for the line
// format; returns their messages.
std::vector<std::string> WrittenMessages(int level, int indent) {
  const std::string text = MainLogText();
  std::vector<std::string> messages;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    FUZZ_CHECK(end != std::string::npos, "a line without LF: " + Visible(text.substr(start)));
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    FUZZ_CHECK(line.size() >= LineHead && line[0] == '[' && line[1] == static_cast<char>('0' + level) &&
                   line.compare(2, 3, "] [") == 0 && line.compare(28, 5, "] [] ") == 0,
               "line format: " + Visible(line));
    const std::string blanks(indent > 0 ? 2 * static_cast<size_t>(indent) : 0, ' ');
    FUZZ_CHECK(line.compare(LineHead, blanks.size(), blanks) == 0, "indentation: " + Visible(line));
    messages.push_back(line.substr(LineHead + blanks.size()));
  }
  return messages;
}

struct TStep {
  size_t fromI, fromJ;
  size_t gapLength;  // masked secret's length; 0 for a copied byte or an arrow
};

// Finds how `written` arises from `message`: bytes copied (made visible),
// arrows rewritten, occurrences of secrets replaced by the mask, trailing
// blanks cut, and with `cutAllowed` the rest cut behind "..." (where the cut
// may also fall inside a mask). Returns the masked gaps [begin, end) of the
// message and sets `visible` to the message bytes shown; false when there
// is no such way.
bool Explain(const std::string& message, const std::string& written, const std::vector<std::string>& secrets,
             bool cutAllowed, std::vector<std::pair<size_t, size_t>>& gaps, std::vector<bool>& visible) {
  struct TState {
    size_t j;
    TStep step;
  };
  // Every step moves forward in the written text: the states of each
  // position are complete once the positions before it are done.
  std::vector<std::vector<TState>> states(written.size() + 1);
  states[0].push_back({0, {0, 0, 0}});
  auto go = [&](size_t i, size_t j, size_t ni, size_t nj, size_t gap) {
    if (ni > written.size()) return;
    for (const auto& known : states[ni])
      if (known.j == nj) return;
    states[ni].push_back({nj, {i, j, gap}});
  };
  size_t textEnd = message.size();  // the message without its trailing blanks
  while (textEnd > 0 && static_cast<unsigned char>(message[textEnd - 1]) <= 32) --textEnd;
  size_t endI = std::string::npos, endJ = 0;
  for (size_t i = 0; i <= written.size() && endI == std::string::npos; ++i) {
    bool cutHere = false;
    if (cutAllowed && written.size() >= i + 3 && written.compare(written.size() - 3, 3, "...") == 0) {
      const size_t part = written.size() - 3 - i;  // what stands before "..."
      cutHere = part == 0 || (part < Mask.size() && written.compare(i, part, Mask, 0, part) == 0);
    }
    for (size_t n = 0; n < states[i].size(); ++n) {
      const size_t j = states[i][n].j;
      if ((i == written.size() && j >= textEnd) || cutHere) {
        endI = i;
        endJ = j;
        break;
      }
      if (written.compare(i, Mask.size(), Mask) == 0)
        for (const auto& s : secrets)
          if (message.compare(j, s.size(), s) == 0) go(i, j, i + Mask.size(), j + s.size(), s.size());
      if (j < message.size()) {
        if (message.compare(j, 4, " -->") == 0 && written.compare(i, 4, " ==>") == 0) go(i, j, i + 4, j + 4, 0);
        if (i == 0 && j == 0 && message.compare(0, 3, "-->") == 0 && written.compare(0, 3, "==>") == 0)
          go(i, j, 3, 3, 0);
        const std::string e = Escaped(message[j]);
        if (written.compare(i, e.size(), e) == 0) go(i, j, i + e.size(), j + 1, 0);
      }
    }
  }
  if (endI == std::string::npos) return false;
  visible.assign(message.size(), false);
  gaps.clear();
  size_t i = endI, j = endJ;
  while (i != 0 || j != 0) {
    TStep step{};
    for (const auto& known : states[i])
      if (known.j == j) step = known.step;
    if (step.gapLength > 0) {
      gaps.emplace_back(step.fromJ, j);
    } else {
      for (size_t k = step.fromJ; k < j; ++k) visible[k] = true;
    }
    i = step.fromI;
    j = step.fromJ;
  }
  return true;
}

void CheckMasked(const std::string& message, const std::string& written, const std::vector<std::string>& secrets,
                 bool cutAllowed) {
  std::vector<std::pair<size_t, size_t>> gaps;
  std::vector<bool> visible;
  FUZZ_CHECK(Explain(message, written, secrets, cutAllowed, gaps, visible),
             "the line is not the message with masks: " + Visible(message) + " with secrets " + Visible(secrets) +
                 " was written as " + Visible(written));
  FUZZ_CHECK(written.find(" -->") == std::string::npos && written.compare(0, 3, "-->") != 0,
             "an arrow left: " + Visible(written));
  for (const auto& s : secrets) {
    for (size_t p = message.find(s); p != std::string::npos; p = message.find(s, p + 1)) {
      bool shown = false;
      for (size_t k = p; k < p + s.size(); ++k) shown = shown || visible[k];
      if (!shown) continue;
      bool preempted = false;
      for (const auto& [begin, end] : gaps)
        preempted = preempted || (begin < p + s.size() && p < end && end - begin >= s.size());
      FUZZ_CHECK(preempted, "secret " + Visible(s) + " at byte " + std::to_string(p) + " readable: " +
                                Visible(message) + " with secrets " + Visible(secrets) + " was written as " +
                                Visible(written));
    }
  }
}

// A "shell" for the runners: prints the prepared output and fails.
const std::string& FailingShell() {
  static const std::string path = [] {
    const std::string script = tevro_fuzz::PrivateDirectory() + "/failing-shell";
    tevro_fuzz::WriteWholeFile(script, "#!/bin/sh\ncat '" + tevro_fuzz::PrivateDirectory() + "/output'\nexit 1\n");
    chmod(script.c_str(), 0700);
    return script;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TLogInfo& log = TheLog();
  tevro_fuzz::TFuzzInput input(data, size);
  const uint8_t choices = input.Byte();
  std::vector<std::string> secrets;
  for (int k = 0; k < (choices & 0x0F) % 5; ++k) secrets.push_back(input.Piece(24));
  const int level = static_cast<int>(input.Byte() % 16) - 3;
  const int indent = static_cast<int>(input.Byte() % 8) - 2;
  std::string message = input.Take(700);
  const int written = std::clamp(level, 0, 9);

  // Without secrets: the exact line.
  log.ConfidentialStrings.clear();
  log.IndentLevel = indent;
  EmptyMainLog();
  FUZZ_CHECK(log.Log(message, level) == (written <= log.LogLevel), "Log's result at level " + std::to_string(level));
  std::vector<std::string> lines = WrittenMessages(written, indent);
  if (written <= log.LogLevel) {
    FUZZ_CHECK(lines.size() == 1 && lines[0] == Cleaned(message),
               Visible(message) + " was written as " + Visible(lines) + " instead of " + Visible(Cleaned(message)));
  } else {
    FUZZ_CHECK(lines.empty(), "a line above the log level");
  }

  // With secrets: nothing readable of them.
  std::replace(message.begin(), message.end(), '*', '+');
  for (const auto& s : secrets) log.AddConfidentialString(s);
  std::vector<std::string> registered;
  for (const auto& s : secrets)
    if (!s.empty()) registered.push_back(s);
  EmptyMainLog();
  log.Log(message, 6);
  lines = WrittenMessages(6, indent);
  FUZZ_CHECK(lines.size() == 1, "one line for one message");
  CheckMasked(message, lines[0], registered, false);

  // The runners' failure line, whose output is cut after 1000 bytes: the
  // message repeated past the cut, the first secret also as the runner's
  // password.
  if ((choices & 0xC0) == 0xC0 && !message.empty()) {
    std::string output;
    while (output.size() < 1100) output += message;
    tevro_fuzz::WriteWholeFile(tevro_fuzz::PrivateDirectory() + "/output", output);
    log.IndentLevel = 0;
    std::string captured;
    EmptyMainLog();
    RunShellCommand("false", captured, FailingShell());
    std::vector<std::string> runnerLines = WrittenMessages(6, 0);
    FUZZ_CHECK(runnerLines.size() == 2, "two lines from RunShellCommand: " + Visible(runnerLines));
    CheckMasked("Error in RunCommand: " + output, runnerLines[1], registered, true);

    if (!registered.empty()) {
      TRunCommandElevated runner(registered.front(), true, FailingShell(), "-c");
      EmptyMainLog();
      runner.Run("false", captured);
      runnerLines = WrittenMessages(6, 0);
      FUZZ_CHECK(runnerLines.size() == 2, "two lines from the elevated runner: " + Visible(runnerLines));
      CheckMasked("Error in RunCommand: " + output, runnerLines[1], registered, true);
    }
  }
  return 0;
}
