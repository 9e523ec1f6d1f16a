#include "tevrocorvane_ConsoleProgress.h"

#include "tvlog.h"

TConsoleProgress::TConsoleProgress(std::FILE* out, bool verbose) : out_(out), verbose_(verbose), steps_(true) {}

void TConsoleProgress::Line(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void TConsoleProgress::ShowText(const std::string& text) {
  // The label's line breaks only wrap its text: one line here, with one
  // blank where a line ended (the texts' own blank before a break counts).
  std::string line;
  for (char c : text) {
    if (c != '\n') {
      line += c;
    } else if (!line.empty() && line.back() != ' ') {
      line += ' ';
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  Line(line);
}

void TConsoleProgress::StepStarted(TInstallStep step, const std::string& detail) { steps_.StepStarted(step, detail); }

void TConsoleProgress::StepFinished(TInstallStep step, TStepOutcome outcome) {
  // The row that ends, found before the list ends it.
  const size_t ending = steps_.RunningRowOf(step);
  const std::string detail = ending < steps_.Rows().size() ? steps_.Rows()[ending].Detail : std::string();
  steps_.StepFinished(step, outcome);
  const char* word = outcome == TStepOutcome::Done ? "done" : outcome == TStepOutcome::Failed ? "failed" : "skipped";
  Line(std::string("[") + StepName(step) + "] " + word + (detail.empty() ? "" : ": " + detail));
  if (outcome != TStepOutcome::Failed || ending >= steps_.Rows().size()) return;
  // Output of a child may hold terminal controls: shown, never obeyed.
  const std::string& failed = steps_.Rows()[ending].FailedOutput;
  for (size_t start = 0; start < failed.size();) {
    size_t end = failed.find('\n', start);
    if (end == std::string::npos) end = failed.size();
    Line("  " + EscapeControlChars(failed.substr(start, end - start)));
    start = end + 1;
  }
}

void TConsoleProgress::StepNote(TInstallStep step, const std::string& note) {
  steps_.StepNote(step, note);
  Line(std::string("[") + StepName(step) + "] note: " + note);
}

void TConsoleProgress::CommandStarted(const std::string& command) {
  steps_.CommandStarted(command);
  if (verbose_) Line("$ " + command);
}

void TConsoleProgress::CommandOutputLine(std::string_view line) {
  steps_.CommandOutputLine(line);
  if (verbose_) Line("  " + EscapeControlChars(std::string(line)));
}

void TConsoleProgress::CommandFinished(bool success) { steps_.CommandFinished(success); }

void TConsoleProgress::RunFinished(bool success) { steps_.RunFinished(success); }
