/*
 * Keeps a record of the last run as a text of key=value lines, which a retry or a report can load
 * again. RecordOf gathers the record from a result, RunRecordLines turns it into lines and
 * WriteRunRecord stores them; ReadRunRecord and ParseRunRecord go the opposite way. Writer and
 * parser must agree on the keys and on two layers of escaping: one keeps a value on its line, the
 * other keeps the parts of a step apart. Of passwords, only the names of those that were set are
 * recorded.
 */
#include "tevrocorvane_RunRecord.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sstream>

#include "TevroLinuxInstaller_InputFile.h"
#include "tevrocorvane_Installation.h"
#include "tevrocorvane_QueryData.h"
#include "tvprogramdir.h"

namespace {

// 1,048,576 bytes, the size limit ReadRunRecord hands to ReadInputFile.
constexpr size_t RecordLimit = 1 << 20;

// Keeps a value on one line, as the parser reads line by line. The backslash is doubled as well;
// otherwise a value holding a real backslash followed by "n" would come back as a line break.
std::string Escaped(const std::string& value) {
  std::string text;
  for (const char c : value) {
    if (c == '\\')
      text += "\\\\";
    else if (c == '\n')
      text += "\\n";
    else if (c == '\r')
      text += "\\r";
    else
      text += c;
  }
  return text;
}

// Reverses Escaped. A backslash at the very end stands for itself, and one before any character
// other than "n" or "r" yields that character, which also covers the doubled backslash.
std::string Unescaped(const std::string& text) {
  std::string value;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      value += text[i];
      continue;
    }
    const char next = text[++i];
    value += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return value;
}

/// `text` cut at each '|' that is not part of a "\|".
std::vector<std::string> Fields(const std::string& text) {
  // Starts with one empty field, so an empty text gives one field and "a||b" gives three, the
  // middle one empty.
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '|') {
      fields.back() += '|';
      ++i;
    } else if (text[i] == '|') {
      fields.emplace_back();
    } else {
      fields.back() += text[i];
    }
  }
  return fields;
}

// Protects '|' within a part of a step line. Escaped then runs over the joined line, so "a|b"
// becomes "a\|b" here and "a\\|b" in the record; reading undoes the two in reverse order.
std::string Field(const std::string& text) {
  std::string field;
  for (const char c : text) {
    if (c == '|') field += '\\';
    field += c;
  }
  return field;
}

const char* StateName(TStepState state) {
  // Indexed by the enum value, so the order has to follow TStepState. The words are also what the
  // parser compares, so renaming one makes older records lose that state.
  static const char* const names[] = {"pending", "running", "done", "failed", "skipped"};
  return names[static_cast<int>(state)];
}

std::string Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace

// Searches the names of the steps from the first up to CleanUp, which therefore has to stay the
// last enumerator. When no name matches, `step` keeps its value.
bool StepOfName(const std::string& name, TInstallStep& step) {
  for (int i = 0; i <= static_cast<int>(TInstallStep::CleanUp); ++i)
    if (name == StepName(static_cast<TInstallStep>(i))) {
      step = static_cast<TInstallStep>(i);
      return true;
    }
  return false;
}

std::string RunRecordPath() { return StateDirectoryOf(HostPaths()) + "/last-run"; }

TRunRecord RecordOf(const TInstallationResult& result, bool useSudo, const std::string& answersFile,
                    const std::vector<std::string>& preflight, const TCorvaneData* data) {
  TRunRecord record;
  record.Time = Now();
  record.Succeeded = result.Succeeded;
  record.StoppedBy = result.StoppedBy;
  record.AnswersFile = answersFile;
  record.UseSudo = useSudo;
  record.Product = result.Product;
  record.Distribution = result.Distribution;
  record.ProgramLog = result.ProgramLog;
  record.PartLog = result.PartLog;
  record.ScriptLog = result.ScriptLog;
  record.RunDirectory = result.RunDirectory;
  record.ScriptDirectory = result.ScriptDirectory;
  record.Retry = RetryAfter(result);
  record.Steps = result.Steps;
  record.Preflight = preflight;
  // Without answers no password names are noted. With them, a non-empty password adds its key and
  // not its value.
  if (data != nullptr) {
    if (!data->AdminPassword.empty()) record.Passwords.push_back("tevro_admin_user_password");
    if (!data->UcsPassword.empty()) record.Passwords.push_back("ucs_master_admin_password");
  }
  return record;
}

// Single values come first, then one line for each step, preflight text and password key. Those
// repeated keys are collected in order by the parser.
std::vector<std::string> RunRecordLines(const TRunRecord& record) {
  std::vector<std::string> lines = {"# The last run of tevro-corvane (for --retry and --report); no password."};
  const auto add = [&lines](const std::string& key, const std::string& value) {
    lines.push_back(key + "=" + Escaped(value));
  };
  add("time", record.Time);
  add("verdict", record.Succeeded ? "success" : "failed");
  add("stopped_by", std::to_string(record.StoppedBy));
  add("answers", record.AnswersFile);
  add("elevation", record.UseSudo ? "sudo" : "root");
  add("product", record.Product);
  add("distribution", record.Distribution);
  add("program_log", record.ProgramLog);
  add("part_log", record.PartLog);
  add("script_log", record.ScriptLog);
  add("run_directory", record.RunDirectory);
  add("script_directory", record.ScriptDirectory);
  add("retry_from", StepName(record.Retry.From));
  add("retry_attempt", std::to_string(record.Retry.Attempt));
  add("kept_interpreter", record.Retry.KeptInterpreter);
  add("kept_package", record.Retry.KeptPackage);
  add("used_download", record.Retry.UsedDownload ? "true" : "false");
  for (const TStepRow& row : record.Steps) {
    char seconds[32];
    // One decimal is kept, so 12.34 seconds are read back as 12.3. A negative duration survives as
    // a negative number.
    std::snprintf(seconds, sizeof seconds, "%.1f", row.Seconds);
    std::string step = Field(StepName(row.Step)) + "|" + StateName(row.State) + "|" + seconds + "|" + Field(row.Detail);
    for (const std::string& note : row.Notes) {
      step += '|';
      step += Field(note);
    }
    add("step", step);
  }
  for (const std::string& line : record.Preflight) add("preflight", line);
  for (const std::string& key : record.Passwords) add("password", key);
  return lines;
}

// Resets `record` first, so nothing from an earlier use remains, even on failure. Unknown keys are
// passed over; a repeated single key takes its last value, while steps, preflight texts and
// password keys accumulate.
bool ParseRunRecord(const std::string& text, TRunRecord& record, std::string& error) {
  record = TRunRecord();
  std::istringstream lines(text);
  bool any = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line.front() == '#') continue;
    // Only the first '=' separates, so a value may contain further ones: "answers=/tmp/a=b" gives
    // "/tmp/a=b".
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = Unescaped(line.substr(equals + 1));
    // Set before the key is looked at, so a record with only unknown keys still counts as not
    // empty.
    any = true;
    if (key == "time") record.Time = value;
    if (key == "verdict") record.Succeeded = value == "success";
    if (key == "stopped_by") record.StoppedBy = std::atoi(value.c_str());
    if (key == "answers") record.AnswersFile = value;
    // Anything but "root" is read as sudo, including an empty value.
    if (key == "elevation") record.UseSudo = value != "root";
    if (key == "product") record.Product = value;
    if (key == "distribution") record.Distribution = value;
    if (key == "program_log") record.ProgramLog = value;
    if (key == "part_log") record.PartLog = value;
    if (key == "script_log") record.ScriptLog = value;
    if (key == "run_directory") record.RunDirectory = value;
    if (key == "script_directory") record.ScriptDirectory = value;
    if (key == "retry_from") StepOfName(value, record.Retry.From);
    // A retry is at least the second attempt: "0" or text that is no number gives 2, while "3"
    // stays 3.
    if (key == "retry_attempt") record.Retry.Attempt = std::max(2, std::atoi(value.c_str()));
    if (key == "kept_interpreter") record.Retry.KeptInterpreter = value;
    if (key == "kept_package") record.Retry.KeptPackage = value;
    if (key == "used_download") record.Retry.UsedDownload = value == "true";
    if (key == "preflight") record.Preflight.push_back(value);
    if (key == "password") record.Passwords.push_back(value);
    if (key == "step") {
      const std::vector<std::string> fields = Fields(value);
      TStepRow row;
      // Name, state, seconds and detail are required. A shorter line or an unknown step name drops
      // this step alone, and the reading goes on with the next line.
      if (fields.size() < 4 || !StepOfName(fields[0], row.Step)) continue;
      // A state word that matches none leaves the row's initial state.
      for (int state = 0; state <= static_cast<int>(TStepState::Skipped); ++state)
        if (fields[1] == StateName(static_cast<TStepState>(state))) row.State = static_cast<TStepState>(state);
      row.Seconds = std::atof(fields[2].c_str());
      row.Detail = fields[3];
      // Everything after the fourth field is a note; with exactly four fields the list is empty.
      // The command and output of a failed step are not part of the line, so they are missing from
      // rows read back.
      row.Notes.assign(fields.begin() + 4, fields.end());
      record.Steps.push_back(row);
    }
  }
  if (!any) {
    error = "the record of the last run is empty";
    return false;
  }
  return true;
}

bool WriteRunRecord(const TRunRecord& record, std::string& error) {
  const std::string path = RunRecordPath();
  std::error_code ignored;
  // With this mask new directories are open to the owner only (0777 becomes 0700). The mask
  // belongs to the whole process, so it is put back right after the directories are made.
  const mode_t previous = umask(077);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  umask(previous);
  // The result of creating the directories is ignored, so success or failure is decided by this
  // write.
  return WritePrivateLines(path, RunRecordLines(record), error);
}

// When the input cannot be read, `record` is left untouched and the cause is put in brackets in
// the message. Once the content is there, ParseRunRecord resets the record and decides the result.
bool ReadRunRecord(TRunRecord& record, std::string& error) {
  const std::string path = RunRecordPath();
  TInputFile input;
  if (!ReadInputFile(path, RecordLimit, TrustedFileOwners(), input, error)) {
    error = "no record of a last run (" + error + ")";
    return false;
  }
  return ParseRunRecord(input.Content, record, error);
}
