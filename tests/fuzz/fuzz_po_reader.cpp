// The reader of the translation (PO) files, fed the text the file reader
// hands it. Properties: an error is reported with a place; the entries read,
// written out again as PO text, read back the same; and a file cut after
// one of its lines keeps the entries complete before the cut unchanged.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "TevroLinuxInstaller_PoReader.h"

using tevro_fuzz::Visible;

namespace {

std::string QuotedPo(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
          char octal[8];
          std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
          out += octal;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string Written(const TPoFile& file) {
  std::string out = "msgid \"\"\nmsgstr " + QuotedPo(file.Header) + "\n";
  for (const auto& entry : file.Entries) {
    out += "\n";
    if (!entry.References.empty()) {
      out += "#:";
      for (const auto& reference : entry.References) out += " " + reference;
      out += "\n";
    }
    if (!entry.Flags.empty()) {
      out += "#";
      for (size_t i = 0; i < entry.Flags.size(); ++i) out += (i == 0 ? ", " : ", ") + entry.Flags[i];
      out += "\n";
    }
    if (!entry.Context.empty() || entry.MsgId.empty()) out += "msgctxt " + QuotedPo(entry.Context) + "\n";
    out += "msgid " + QuotedPo(entry.MsgId) + "\nmsgstr " + QuotedPo(entry.MsgStr) + "\n";
  }
  return out;
}

bool SameEntry(const TPoEntry& a, const TPoEntry& b) {
  return a.References == b.References && a.Flags == b.Flags && a.Context == b.Context && a.MsgId == b.MsgId &&
         a.MsgStr == b.MsgStr;
}

std::string Describe(const TPoEntry& e) {
  return "entry of line " + std::to_string(e.Line) + ": refs " + Visible(e.References) + " flags " + Visible(e.Flags) +
         " ctxt " + Visible(e.Context) + " id " + Visible(e.MsgId) + " str " + Visible(e.MsgStr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TPoFile file;
  const bool ok = ParsePoText(text, file);
  FUZZ_CHECK(ok == file.Complete, "result and Complete differ");
  FUZZ_CHECK(ok == file.Error.empty(), "error text " + Visible(file.Error) + (ok ? " on success" : " missing"));
  if (!ok) FUZZ_CHECK(!DescribePoError(file).empty(), "an error without description");
  for (const auto& entry : file.Entries) FUZZ_CHECK(entry.Line >= 1, Describe(entry));
  if (!ok) return 0;

  // The entries written out as PO text read back the same.
  const std::string written = Written(file);
  TPoFile again;
  FUZZ_CHECK(ParsePoText(written, again), DescribePoError(again) + " in " + Visible(written));
  FUZZ_CHECK(again.Header == file.Header, Visible(again.Header) + " instead of " + Visible(file.Header));
  FUZZ_CHECK(again.Entries.size() == file.Entries.size(),
             std::to_string(again.Entries.size()) + " entries instead of " + std::to_string(file.Entries.size()) +
                 " in " + Visible(written));
  for (size_t i = 0; i < file.Entries.size(); ++i)
    FUZZ_CHECK(SameEntry(again.Entries[i], file.Entries[i]),
               Describe(again.Entries[i]) + " instead of " + Describe(file.Entries[i]));

  // A cut after a line: every entry that ends before the line of the last
  // entry kept is one of the whole file's, unchanged.
  const size_t cut = text.rfind('\n', size / 2);
  if (cut == std::string_view::npos) return 0;
  TPoFile part;
  ParsePoText(text.substr(0, cut + 1), part);
  for (size_t i = 0; i + 1 < part.Entries.size(); ++i) {
    FUZZ_CHECK(i < file.Entries.size() && SameEntry(part.Entries[i], file.Entries[i]),
               "cut at byte " + std::to_string(cut + 1) + ": " + Describe(part.Entries[i]));
  }
  return 0;
}
