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
// run that fails with the output; an input that asks for it (the two other
// bits of the first byte, and a message length divisible by 16) also starts
// the real runners with a program of their own: the first 256 such inputs
// of a process, then one in 256. Properties:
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
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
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

// The main log through a descriptor of the target's own that stays open:
// it is emptied and read in place, without a look-up of its name.
int MainLogFd() {
  static const int fd = open(TheLog().FileName.c_str(), O_RDWR | O_CLOEXEC);
  FUZZ_CHECK(fd >= 0, "the fuzz log does not open for reading");
  return fd;
}

std::string MainLogText() {
  const int fd = MainLogFd();
  struct stat st {};
  FUZZ_CHECK(fstat(fd, &st) == 0, "cannot stat the log");
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
    FUZZ_CHECK(n > 0, "cannot read the log");
    got += static_cast<size_t>(n);
  }
  return text;
}

void EmptyMainLog() { FUZZ_CHECK(ftruncate(MainLogFd(), 0) == 0, "cannot empty the log"); }

constexpr size_t NotFound = std::string::npos;

/// Where `s` (not empty) occurs first in `text` from `from` on. A plain
/// loop: the library's search goes through the sanitizer's memcmp, which
/// reports every comparison to the fuzzer, and the checking below searches
/// a lot.
size_t Find(std::string_view text, std::string_view s, size_t from = 0) {
  if (s.size() > text.size()) return NotFound;
  for (size_t at = from; at + s.size() <= text.size(); ++at) {
    size_t k = 0;
    while (k < s.size() && text[at + k] == s[k]) ++k;
    if (k == s.size()) return at;
  }
  return NotFound;
}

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
  arrows.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ' && i + 3 < text.size() && text[i + 1] == '-' && text[i + 2] == '-' && text[i + 3] == '>') {
      arrows += " ==>";
      i += 3;
    } else {
      arrows += text[i];
    }
  }
  if (arrows.compare(0, 3, "-->") == 0) arrows.replace(0, 3, "==>");
  std::string out;
  out.reserve(arrows.size() + arrows.size() / 4);
  for (const char c : arrows) out.append(Escaped(c));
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

// The plain rule, one secret after the other over pieces of text: the
// stretches of `text` in order, each masked or shown.
struct TSpan {
  bool masked = false;
  size_t begin = 0, end = 0;
};

std::vector<TSpan> ReferenceSpans(const std::string& text, std::vector<std::string> secrets) {
  secrets.erase(std::remove(secrets.begin(), secrets.end(), std::string()), secrets.end());
  std::stable_sort(secrets.begin(), secrets.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::vector<TSpan> pieces;
  if (!text.empty()) pieces.push_back({false, 0, text.size()});
  for (const auto& secret : secrets) {
    std::vector<TSpan> next;
    for (const TSpan& piece : pieces) {
      if (piece.masked) {
        next.push_back(piece);
        continue;
      }
      const std::string_view view(text.data() + piece.begin, piece.end - piece.begin);
      size_t start = 0;
      for (size_t at = Find(view, secret); at != NotFound; at = Find(view, secret, start)) {
        if (at > start) next.push_back({false, piece.begin + start, piece.begin + at});
        next.push_back({true, piece.begin + at, piece.begin + at + secret.size()});
        start = at + secret.size();
      }
      if (start < view.size()) next.push_back({false, piece.begin + start, piece.end});
    }
    pieces.swap(next);
  }
  return pieces;
}

std::string ReferenceMask(const std::string& text, const std::vector<std::string>& secrets) {
  std::string result;
  for (const TSpan& piece : ReferenceSpans(text, secrets))
    result += piece.masked ? Mask : text.substr(piece.begin, piece.end - piece.begin);
  return result;
}

// The line the plain rule gives for `line` as the log cleans it: masked,
// each shown stretch rendered on its own (an arrow only within a stretch,
// "-->" only at the start of the line), the trailing blanks and control
// characters of a last shown stretch cut. `shownEnd` is where the shown
// bytes of the last stretch end.
std::string RenderedSpans(const std::string& line, const std::vector<TSpan>& spans, size_t& shownEnd) {
  std::string out;
  shownEnd = line.size();
  for (size_t k = 0; k < spans.size(); ++k) {
    const TSpan& span = spans[k];
    if (span.masked) {
      out += Mask;
      continue;
    }
    size_t end = span.end;
    if (k + 1 == spans.size()) {
      while (end > span.begin && static_cast<unsigned char>(line[end - 1]) <= 32) --end;
      shownEnd = end;
    }
    size_t i = span.begin;
    if (i == 0 && line.compare(0, 3, "-->") == 0 && end >= 3) {
      out += "==>";
      i = 3;
    }
    for (; i < end; ++i) {
      if (i + 4 <= end && line[i] == ' ' && line[i + 1] == '-' && line[i + 2] == '-' && line[i + 3] == '>') {
        out += " ==>";
        i += 3;
      } else {
        out += Escaped(line[i]);
      }
    }
  }
  return out;
}

// Why `written` may not show what it shows of the secrets' occurrences in
// `message`, given the masked occurrences `gaps` and the shown bytes
// `visible` of one way it arises; empty when nothing is readable.
std::string Readable(const std::string& message, const std::string& written, const std::vector<std::string>& secrets,
                     bool cutAllowed, const std::vector<std::pair<size_t, size_t>>& gaps,
                     const std::vector<bool>& visible) {
  if (written.find(" -->") != std::string::npos || written.compare(0, 3, "-->") == 0)
    return "an arrow left: " + Visible(written);
  // Masked occurrences never overlap: in order of their starts, their ends
  // ascend too.
  std::vector<std::pair<size_t, size_t>> sorted = gaps;
  std::sort(sorted.begin(), sorted.end());
  size_t lastShown = 0;
  for (size_t k = 0; k < visible.size(); ++k)
    if (visible[k]) lastShown = k;
  std::vector<std::vector<size_t>> starts(secrets.size());  // of each secret's occurrences
  for (size_t k = 0; k < secrets.size(); ++k)
    for (size_t p = Find(message, secrets[k]); p != NotFound; p = Find(message, secrets[k], p + 1))
      starts[k].push_back(p);
  for (size_t sk = 0; sk < secrets.size(); ++sk) {
    const std::string& s = secrets[sk];
    for (const size_t p : starts[sk]) {
      bool shown = false;
      for (size_t k = p; k < p + s.size(); ++k) shown = shown || visible[k];
      if (!shown) continue;
      // Shown in part is allowed only when an overlapping occurrence of a
      // secret at least as long is hidden whole (masked, or behind the cut):
      // two overlapping occurrences cannot both be masked whole.
      bool preempted = false;
      for (auto gap = std::upper_bound(sorted.begin(), sorted.end(), p,
                                       [](size_t at, const std::pair<size_t, size_t>&g) { return at < g.second; });
           !preempted && gap != sorted.end() && gap->first < p + s.size(); ++gap)
        preempted = gap->second - gap->first >= s.size();
      for (size_t ok = 0; ok < secrets.size(); ++ok) {
        const std::string& other = secrets[ok];
        if (other.size() < s.size()) continue;
        const size_t from = p + 1 > other.size() ? p + 1 - other.size() : 0;
        for (auto q = std::lower_bound(starts[ok].begin(), starts[ok].end(), from);
             !preempted && q != starts[ok].end() && *q < p + s.size(); ++q) {
          if (*q == p && other == s) continue;
          bool hidden = true;
          for (size_t k = *q; k < *q + other.size(); ++k) hidden = hidden && !visible[k];
          preempted = hidden;
        }
      }
      // At a cut, a secret with dots may be formed by the last bytes kept
      // and some of the cut's "...", and masked whole: an occurrence that
      // reaches past the last byte shown overlaps it.
      size_t dotsAfter = 0;
      while (dotsAfter < 2 && dotsAfter < written.size() && written[written.size() - 1 - dotsAfter] == '.') ++dotsAfter;
      if (!preempted && cutAllowed && written.size() >= Mask.size() + dotsAfter &&
          written.compare(written.size() - dotsAfter - Mask.size(), Mask.size(), Mask) == 0) {
        for (const auto& other : secrets)
          preempted = preempted || (other.find('.') != std::string::npos && other.size() >= s.size() &&
                                    p + s.size() > lastShown + 1);
      }
      if (!preempted)
        return "secret " + Visible(s) + " at byte " + std::to_string(p) + " readable: " + Visible(message) +
               " with secrets " + Visible(secrets) + " was written as " + Visible(written);
    }
  }
  return {};
}

void CheckMasked(const std::string& message, const std::string& written, const std::vector<std::string>& secrets,
                 bool cutAllowed) {
  // No secret in the message, its rendering or the line it should give (the
  // cut's dots may form one): nothing may be masked, so the line is the
  // cleaned message (cut after 1000 bytes of output, as the runners cut).
  // The search for an explanation below is for the rest.
  const std::string prefix = "Error in RunCommand: ";
  std::string cut = message;
  if (cutAllowed && message.size() > prefix.size() + 1000) cut = message.substr(0, prefix.size() + 1000) + "...";
  bool secretFree = true;
  for (const auto& s : secrets) secretFree = secretFree && Find(cut, s) == NotFound && Find(message, s) == NotFound;
  std::string expected;
  if (secretFree) {
    const std::string rendered = Cleaned(message);
    expected = Cleaned(cut);
    for (const auto& s : secrets)
      secretFree = secretFree && Find(rendered, s) == NotFound && Find(expected, s) == NotFound;
  }
  if (secretFree) {
    FUZZ_CHECK(written == expected, Visible(message) + " without a secret was written as " + Visible(written) +
                                        " instead of " + Visible(expected));
    return;
  }
  // Most lines are what the plain rule gives, cut as the runners cut
  // (before an occurrence that reaches past 1000 bytes of output) and
  // masked again with the cut's marker: that way of arising is checked
  // first. Only a line that is not, or that shows too much that way, needs
  // the search for every way.
  std::vector<std::pair<size_t, size_t>> gaps;
  std::vector<bool> visible;
  std::string line = message;
  size_t kept = message.size();
  if (cutAllowed && message.size() > prefix.size() + 1000) {
    size_t length = 0;
    for (const TSpan& span : ReferenceSpans(message.substr(prefix.size()), secrets)) {
      const size_t size = span.end - span.begin;
      if (length + size > 1000) {
        if (!span.masked) length = 1000;
        break;
      }
      length += size;
    }
    kept = prefix.size() + length;
    line = message.substr(0, kept) + "...";
  }
  const std::vector<TSpan> spans = ReferenceSpans(line, secrets);
  size_t shownEnd = 0;
  if (RenderedSpans(line, spans, shownEnd) == written) {
    visible.assign(message.size(), false);
    for (const TSpan& span : spans) {
      if (span.masked && span.end <= kept) gaps.emplace_back(span.begin, span.end);
      if (!span.masked)
        for (size_t k = span.begin; k < std::min({span.end, kept, shownEnd}); ++k) visible[k] = true;
    }
    if (Readable(message, written, secrets, cutAllowed, gaps, visible).empty()) return;
  }
  FUZZ_CHECK(TExplanation(message, written, secrets, cutAllowed).Find(gaps, visible),
             "the line is not the message with masks: " + Visible(message) + " with secrets " + Visible(secrets) +
                 " was written as " + Visible(written));
  const std::string readable = Readable(message, written, secrets, cutAllowed, gaps, visible);
  FUZZ_CHECK(readable.empty(), readable);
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

    // The fuzzer soon learns to ask for these often; past the first inputs
    // (a corpus replays them all) one in 256 of them starts programs.
    static unsigned long asked = 0;
    if ((choices & 0x30) == 0x30 && message.size() % 16 == 0 && (asked++ < 256 || asked % 256 == 0)) {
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
  // The log's masker goes back to no secrets: an input that leaves it
  // holding more (or less) than it found would look like a leak to the
  // fuzzer, which then checks that input again for one.
  log.ConfidentialStrings.clear();
  log.MaskConfidential({});
  return 0;
}
