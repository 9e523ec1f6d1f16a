// The JSON writer of the events of a run without a window (--progress=json):
// whatever bytes a step's detail, a note, a command or its output hold, each
// event is one line of valid UTF-8 that a strict JSON reader (JsonReader.h,
// written apart from the writer) reads back, and every text reads back as
// the bytes given, with each broken UTF-8 sequence as U+FFFD.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "JsonReader.h"
#include "TevroLinuxInstaller_Json.h"
#include "tevrocorvane_RunEvents.h"

using tevro_fuzz::Visible;
using tevro_json::TValue;

namespace {

/// `line` as an event: one line, valid UTF-8, one JSON object.
TValue ReadEvent(const std::string& line) {
  FUZZ_CHECK(line.find('\n') == std::string::npos && line.find('\r') == std::string::npos,
             Visible(line) + " spans lines");
  for (const char c : line)
    FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, Visible(line) + " holds a control byte");
  FUZZ_CHECK(tevro_json::IsValidUtf8(line), Visible(line) + " is no valid UTF-8");
  TValue event;
  FUZZ_CHECK(tevro_json::Read(line, event), Visible(line) + " is no JSON");
  FUZZ_CHECK(event.Kind == TValue::TKind::Object, Visible(line) + " is no object");
  return event;
}

/// The string member `key` of `event` is `expected` as the writer keeps it.
void CheckText(const TValue& event, const std::string& key, const std::string& given) {
  const TValue* member = event.Member(key);
  FUZZ_CHECK(member != nullptr && member->Kind == TValue::TKind::String, key + " is missing");
  FUZZ_CHECK(member->Text == ValidUtf8(given), key + ": " + Visible(member->Text) + " for " + Visible(given));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string whole(reinterpret_cast<const char*>(data), size);

  // One string: valid UTF-8 comes back exactly, anything else with U+FFFD in
  // place of each broken sequence, and no broken sequence survives.
  const std::string valid = ValidUtf8(whole);
  FUZZ_CHECK(tevro_json::IsValidUtf8(valid), Visible(valid) + " is no valid UTF-8");
  FUZZ_CHECK(ValidUtf8(valid) == valid, Visible(valid) + " changes when made valid again");
  FUZZ_CHECK(tevro_json::IsValidUtf8(whole) == (valid == whole), Visible(whole) + " was changed or kept wrongly");
  TValue string;
  const std::string literal = JsonString(whole);
  FUZZ_CHECK(literal.find_first_of("\n\r") == std::string::npos, Visible(literal) + " spans lines");
  FUZZ_CHECK(tevro_json::Read(literal, string) && string.Kind == TValue::TKind::String,
             Visible(literal) + " does not read as a string");
  FUZZ_CHECK(string.Text == valid, Visible(string.Text) + " read back for " + Visible(whole));

  // The event progress, fed pieces of the input as a failing run would.
  tevro_fuzz::TFuzzInput input(data, size);
  std::vector<std::string> lines;
  TJsonEventProgress progress([&lines](const std::string& line) { lines.push_back(line); });
  const std::string detail = input.Piece(40);
  const std::string note = input.Piece(40);
  const std::string command = input.Piece(60);
  std::vector<std::string> output;
  const size_t outputLines = input.Byte() % 50;
  for (size_t i = 0; i < outputLines; ++i) output.push_back(input.Piece(30));
  const std::string url = input.Piece(40);
  progress.StepStarted(TInstallStep::SetupScript, detail);
  progress.StepNote(TInstallStep::SetupScript, note);
  progress.CommandStarted(command);
  TDownloadProgress download;
  download.Url = url;
  download.Bytes = input.Byte();
  download.TotalBytes = input.Byte();
  progress.DownloadProgress(download);
  for (const std::string& line : output) progress.CommandOutputLine(line);
  progress.CommandFinished(false);
  progress.StepFinished(TInstallStep::SetupScript, TStepOutcome::Failed);

  std::vector<TValue> events;
  for (const std::string& line : lines) events.push_back(ReadEvent(line));
  FUZZ_CHECK(events.size() == 5, std::to_string(events.size()) + " events");
  CheckText(events[0], "detail", detail);
  CheckText(events[1], "text", note);
  CheckText(events[2], "url", url);
  CheckText(events[3], "detail", detail);
  const TValue* notes = events[3].Member("notes");
  FUZZ_CHECK(notes != nullptr && notes->Items.size() == 1 && notes->Items[0].Text == ValidUtf8(note), "notes");
  CheckText(events[4], "command", command);
  const TValue* kept = events[4].Member("lines");
  FUZZ_CHECK(kept != nullptr && kept->Kind == TValue::TKind::Array, "lines");
  // The last lines the page keeps, each as given.
  const size_t first = output.size() > TStepList::KeptOutputLines ? output.size() - TStepList::KeptOutputLines : 0;
  FUZZ_CHECK(kept->Items.size() == output.size() - first, std::to_string(kept->Items.size()) + " lines kept");
  for (size_t i = 0; i < kept->Items.size(); ++i)
    FUZZ_CHECK(kept->Items[i].Text == ValidUtf8(output[first + i]),
               Visible(kept->Items[i].Text) + " for " + Visible(output[first + i]));
  return 0;
}
