// The log's cleaning and masking: every message becomes one line of the
// fixed format, and no registered secret is left readable in it, also not
// in part, also in the failure lines of the command runners that cut long
// output.
//
// Input: one byte with the number of secrets (low four bits, modulo 5) and
// whether the runners' lines are checked too (both high bits: a quarter of
// the inputs), each secret as a length byte and its bytes, the level and
// indentation bytes, then the message. The runners' lines are made in
// process, through the one function both runners log a command with and a
// run that fails with the output; about one input in a thousand (the two
// other bits of the first byte, and a message length divisible by 16) also
// starts the real runners with a program of their own. Properties:
// - without secrets the written line is exactly the line format around the
//   cleaned message (trailing blanks and control characters cut, arrows
//   rewritten, control characters made visible);
// - with secrets the written message is the message with some occurrences
//   of secrets replaced by the mask, nothing else changed (a mask is never
//   garbled); no byte of an occurrence of a secret stays readable, unless
//   that occurrence overlaps a hidden occurrence of a secret at least as
//   long (two overlapping occurrences cannot both be masked whole); the
//   runners' cut of long output leaves no part of a secret readable either.
//   A secret's text that only the rendering forms (an escaped control
//   character, a rewritten arrow) may be masked as well.
// The message is kept free of "*", so that every "*" in the line belongs to
// an inserted mask. The masking itself (one scan for all secrets) gives
// exactly what the plain rule gives: the longest secret first, everywhere
// from left to right, then the next one in what is still unmasked.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "TevroLinuxInstaller_RunCommand.h"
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

std::string Rendering(char c) {
  switch (static_cast<unsigned char>(c)) {
    case 0:
      return "\\u0000";
    case 7:
      return "\\a";
    case 10:
      return "\\n";
    case 11:
      return "\\v";
    case 12:
      return "\\f";
    case 13:
      return "\\r";
    case 1:
    case 8:
    case 9:
      return std::string(1, c);
    default:
      if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) == 127) return "\\c";
      return std::string(1, c);
  }
}

/// How the log shows the byte `c` (one table for all bytes: the search
/// below asks for it at every step).
const std::string& Escaped(char c) {
  static const std::vector<std::string> table = [] {
    std::vector<std::string> all;
    for (int b = 0; b < 256; ++b) all.push_back(Rendering(static_cast<char>(b)));
    return all;
  }();
  return table[static_cast<unsigned char>(c)];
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

// How `written` arises from `message`. The message is shown as its
// rendering: each byte as itself or as its visible escape, the dashes of an
// arrow possibly as "=". Occurrences of secrets in the message are replaced
// by the mask; so may be occurrences of secrets in the rendering (a
// rendered control character or arrow can form a secret's text). Trailing
// blanks may be cut, and with `cutAllowed` the rest behind "..." (the cut
// may fall inside a mask). A position is (byte of the message, offset in
// its rendering).
struct TPosition {
  size_t j = 0, o = 0;
  bool operator==(const TPosition&) const = default;
};

struct TStep {
  size_t fromI = 0;
  TPosition from;
  // Bytes of secrets' occurrences shown up to here; of two ways that show
  // as many, the one that masks more of the message is taken.
  size_t cost = 0;
  size_t masked = 0;
  enum TKind { Copy, MessageMask, RenderingMask };
  TKind kind = Copy;
};

class TExplanation {
public:
  TExplanation(const std::string& message, const std::string& written, const std::vector<std::string>& secrets,
               bool cutAllowed)
      : message_(message), written_(written), secrets_(secrets), cutAllowed_(cutAllowed) {}

  // False when `written` cannot arise from the message. Otherwise `gaps`
  // are the message's masked occurrences [begin, end) and `visible` marks
  // the message bytes of which something is shown.
  bool Find(std::vector<std::pair<size_t, size_t>>& gaps, std::vector<bool>& visible) {
    // Every step moves forward in the written text: the states of a place
    // are complete once the places before it are done.
    states_.assign(written_.size() + 1, {});
    // The bytes that belong to some occurrence of a secret: among all ways
    // the line can arise, the one that shows fewest of them is checked.
    inSecret_.assign(message_.size(), false);
    for (const auto& s : secrets_)
      for (size_t p = message_.find(s); p != std::string::npos; p = message_.find(s, p + 1))
        for (size_t k = p; k < p + s.size(); ++k) inSecret_[k] = true;
    states_[0].push_back({TPosition{}, TStep{}});
    size_t textEnd = message_.size();  // the message without its trailing blanks
    while (textEnd > 0 && static_cast<unsigned char>(message_[textEnd - 1]) <= 32) --textEnd;
    for (size_t i = 0; i <= written_.size(); ++i) {
      const bool maskHere = written_.compare(i, Mask.size(), Mask) == 0;
      for (size_t n = 0; n < states_[i].size(); ++n) {
        const TPosition at = states_[i][n].first;
        if (maskHere) {
          for (const auto& s : secrets_)
            if (at.o == 0 && message_.compare(at.j, s.size(), s) == 0)
              Go(i, at, i + Mask.size(), {at.j + s.size(), 0}, TStep::MessageMask);
          for (const auto& s : secrets_)
            WalkRendering(s, 0, at, [&](TPosition after) { Go(i, at, i + Mask.size(), after, TStep::RenderingMask); });
        }
        if (i < written_.size() && at.j < message_.size())
          for (const char c : RenderedChoices(at))
            if (written_[i] == c) Go(i, at, i + 1, Next(at), TStep::Copy);
      }
    }
    // The end: all written and the message's rest blank, or the cut.
    size_t endI = std::string::npos;
    TPosition endAt;
    size_t endCost = std::string::npos, endMasked = 0;
    for (size_t i = 0; i <= written_.size(); ++i) {
      for (const auto& [at, step] : states_[i]) {
        const bool end = (i == written_.size() && at.o == 0 && at.j >= textEnd) || CutHere(i);
        if (end && (step.cost < endCost || (step.cost == endCost && step.masked > endMasked))) {
          endI = i;
          endAt = at;
          endCost = step.cost;
          endMasked = step.masked;
        }
      }
    }
    if (endI == std::string::npos) return false;
    visible.assign(message_.size(), false);
    gaps.clear();
    size_t i = endI;
    TPosition at = endAt;
    while (i != 0 || !(at == TPosition{})) {
      TStep step;
      for (const auto& [position, known] : states_[i])
        if (position == at) step = known;
      // A mask over the rendering of whole bytes that are a secret masks
      // that occurrence of the secret.
      if (step.kind == TStep::MessageMask ||
          (step.kind == TStep::RenderingMask && step.from.o == 0 && at.o == 0 &&
           std::find(secrets_.begin(), secrets_.end(), message_.substr(step.from.j, at.j - step.from.j)) !=
               secrets_.end()))
        gaps.emplace_back(step.from.j, at.j);
      if (step.kind == TStep::Copy) visible[step.from.j] = true;
      i = step.fromI;
      at = step.from;
    }
    return true;
  }

private:
  // The rest from `i` on is the cut marker "...": perhaps after the start
  // of a mask the cut fell into, its dots perhaps masked (by a secret with
  // dots that the marker forms, alone or with the last bytes kept).
  bool CutHere(size_t i) const {
    if (!cutAllowed_) return false;
    size_t at = i;
    for (size_t part = Mask.size() - 1; part > 0; --part) {
      if (written_.compare(at, part, Mask, 0, part) == 0 && written_.compare(at, Mask.size(), Mask) != 0) {
        at += part;
        break;
      }
    }
    size_t dots = 0;
    bool masked = false;
    while (at < written_.size()) {
      if (written_[at] == '.') {
        ++dots;
        ++at;
      } else if (written_.compare(at, Mask.size(), Mask) == 0) {
        masked = true;
        at += Mask.size();
      } else {
        return false;
      }
    }
    bool dotSecret = false;
    for (const auto& s : secrets_) dotSecret = dotSecret || s.find('.') != std::string::npos;
    return (dots == 3 && !masked) || (masked && dotSecret && dots < 3);
  }

  bool ArrowDash(size_t j) const {
    if (message_[j] != '-') return false;
    for (size_t start = j >= 3 ? j - 3 : 0; start <= j; ++start)
      if (message_.compare(start, 4, " -->") == 0 && (j == start + 1 || j == start + 2)) return true;
    return message_.compare(0, 3, "-->") == 0 && j < 2;
  }

  /// The bytes the rendering may show at `at`: its own, and "=" for an
  /// arrow's dash.
  struct TChoices {
    char bytes[2];
    int count;
    const char* begin() const { return bytes; }
    const char* end() const { return bytes + count; }
  };
  TChoices RenderedChoices(TPosition at) const {
    TChoices choices{{Escaped(message_[at.j])[at.o], '='}, 1};
    if (at.o == 0 && ArrowDash(at.j)) choices.count = 2;
    return choices;
  }

  TPosition Next(TPosition at) const {
    return at.o + 1 < Escaped(message_[at.j]).size() ? TPosition{at.j, at.o + 1} : TPosition{at.j + 1, 0};
  }

  template <typename F>
  void WalkRendering(const std::string& s, size_t k, TPosition at, const F& found) const {
    if (k == s.size()) {
      found(at);
      return;
    }
    if (at.j >= message_.size()) return;
    for (const char c : RenderedChoices(at))
      if (c == s[k]) WalkRendering(s, k + 1, Next(at), found);
  }

  void Go(size_t i, TPosition from, size_t ni, TPosition to, TStep::TKind kind) {
    if (ni > written_.size()) return;
    size_t cost = 0, masked = 0;
    for (const auto& known : states_[i]) {
      if (known.first == from) {
        cost = known.second.cost;
        masked = known.second.masked;
      }
    }
    if (kind == TStep::Copy && from.o == 0 && inSecret_[from.j]) ++cost;
    if (kind == TStep::MessageMask) masked += to.j - from.j;
    const TStep step{i, from, cost, masked, kind};
    for (auto& known : states_[ni]) {
      if (known.first == to) {
        if (cost < known.second.cost || (cost == known.second.cost && masked > known.second.masked))
          known.second = step;
        return;
      }
    }
    states_[ni].push_back({to, step});
  }

  const std::string& message_;
  const std::string& written_;
  const std::vector<std::string>& secrets_;
  const bool cutAllowed_;
  std::vector<std::vector<std::pair<TPosition, TStep>>> states_;
  std::vector<bool> inSecret_;
};

void CheckMasked(const std::string& message, const std::string& written, const std::vector<std::string>& secrets,
                 bool cutAllowed) {
  // No secret in the message, its rendering or the line it should give (the
  // cut's dots may form one): nothing may be masked, so the line is the
  // cleaned message (cut after 1000 bytes of output, as the runners cut).
  // The search for an explanation below is for the rest.
  const std::string prefix = "Error in RunCommand: ";
  const std::string rendered = Cleaned(message);
  std::string expected = rendered;
  if (cutAllowed && message.size() > prefix.size() + 1000)
    expected = Cleaned(message.substr(0, prefix.size() + 1000) + "...");
  bool secretFree = true;
  for (const auto& s : secrets)
    secretFree = secretFree && message.find(s) == std::string::npos && rendered.find(s) == std::string::npos &&
                 expected.find(s) == std::string::npos;
  if (secretFree) {
    FUZZ_CHECK(written == expected, Visible(message) + " without a secret was written as " + Visible(written) +
                                        " instead of " + Visible(expected));
    return;
  }
  std::vector<std::pair<size_t, size_t>> gaps;
  std::vector<bool> visible;
  FUZZ_CHECK(TExplanation(message, written, secrets, cutAllowed).Find(gaps, visible),
             "the line is not the message with masks: " + Visible(message) + " with secrets " + Visible(secrets) +
                 " was written as " + Visible(written));
  FUZZ_CHECK(written.find(" -->") == std::string::npos && written.compare(0, 3, "-->") != 0,
             "an arrow left: " + Visible(written));
  for (const auto& s : secrets) {
    for (size_t p = message.find(s); p != std::string::npos; p = message.find(s, p + 1)) {
      bool shown = false;
      for (size_t k = p; k < p + s.size(); ++k) shown = shown || visible[k];
      if (!shown) continue;
      // Shown in part is allowed only when an overlapping occurrence of a
      // secret at least as long is hidden whole (masked, or behind the cut):
      // two overlapping occurrences cannot both be masked whole.
      bool preempted = false;
      for (const auto& [begin, end] : gaps)
        preempted = preempted || (begin < p + s.size() && p < end && end - begin >= s.size());
      for (const auto& other : secrets) {
        if (other.size() < s.size()) continue;
        const size_t from = p + 1 > other.size() ? p + 1 - other.size() : 0;
        for (size_t q = message.find(other, from); !preempted && q != std::string::npos && q < p + s.size();
             q = message.find(other, q + 1)) {
          if (q == p && other == s) continue;
          bool hidden = true;
          for (size_t k = q; k < q + other.size(); ++k) hidden = hidden && !visible[k];
          preempted = hidden;
        }
      }
      // At a cut, a secret with dots may be formed by the last bytes kept
      // and the cut's "...", and masked whole: an occurrence that reaches
      // past the last byte shown overlaps it.
      if (!preempted && cutAllowed && written.size() >= Mask.size() &&
          written.compare(written.size() - Mask.size(), Mask.size(), Mask) == 0) {
        size_t lastShown = 0;
        for (size_t k = 0; k < visible.size(); ++k)
          if (visible[k]) lastShown = k;
        for (const auto& other : secrets)
          preempted = preempted || (other.find('.') != std::string::npos && other.size() >= s.size() &&
                                    p + s.size() > lastShown + 1);
      }
      FUZZ_CHECK(preempted, "secret " + Visible(s) + " at byte " + std::to_string(p) +
                                " readable: " + Visible(message) + " with secrets " + Visible(secrets) +
                                " was written as " + Visible(written));
    }
  }
}

// The plain rule, one secret after the other over pieces of text.
std::string ReferenceMask(const std::string& text, std::vector<std::string> secrets) {
  secrets.erase(std::remove(secrets.begin(), secrets.end(), std::string()), secrets.end());
  std::stable_sort(secrets.begin(), secrets.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::vector<std::pair<bool, std::string>> pieces;  // (masked, text)
  if (!text.empty()) pieces.emplace_back(false, text);
  for (const auto& secret : secrets) {
    std::vector<std::pair<bool, std::string>> next;
    for (const auto& [masked, piece] : pieces) {
      size_t start = 0;
      for (size_t at = masked ? std::string::npos : piece.find(secret); at != std::string::npos;
           at = piece.find(secret, start)) {
        if (at > start) next.emplace_back(false, piece.substr(start, at - start));
        next.emplace_back(true, Mask);
        start = at + secret.size();
      }
      if (masked || start < piece.size()) next.emplace_back(masked, masked ? piece : piece.substr(start));
    }
    pieces.swap(next);
  }
  std::string result;
  for (const auto& piece : pieces) result += piece.second;
  return result;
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

  // The one-scan masking against the plain rule, on the raw message (with
  // "*" too) and with the secrets as given (empty and repeated ones too).
  const std::string reference = ReferenceMask(message, secrets);
  FUZZ_CHECK(MaskSecrets(message, secrets) == reference,
             Visible(message) + " with secrets " + Visible(secrets) + " was masked as " +
                 Visible(MaskSecrets(message, secrets)) + " instead of " + Visible(reference));
  static std::string room;  // kept from input to input, as a progress keeps it from line to line
  FUZZ_CHECK(TSecretMasker(secrets).MaskInto(message, room) == reference,
             "masked into a kept buffer: " + Visible(message) + " with secrets " + Visible(secrets));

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
    log.IndentLevel = 0;
    std::string captured;
    EmptyMainLog();
    RunAndLogShellCommand("false", captured, [&] {
      // A child that ran, printed the output and exited 1.
      TChildResult failed;
      failed.Started = true;
      failed.WaitStatus = 1 << 8;
      failed.Output = output;
      return failed;
    });
    std::vector<std::string> runnerLines = WrittenMessages(6, 0);
    FUZZ_CHECK(runnerLines.size() == 2, "two lines from the runners' logging: " + Visible(runnerLines));
    CheckMasked("Error in RunCommand: " + output, runnerLines[1], registered, true);

    if ((choices & 0x30) == 0x30 && message.size() % 16 == 0) {
      tevro_fuzz::WriteWholeFile(tevro_fuzz::PrivateDirectory() + "/output", output);
      EmptyMainLog();
      RunShellCommand("false", captured, FailingShell());
      runnerLines = WrittenMessages(6, 0);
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
  }
  return 0;
}
