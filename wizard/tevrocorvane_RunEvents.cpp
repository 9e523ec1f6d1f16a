/*
 * Turns the progress of a run into JSON objects, handed on one at a time through a callback.
 * TJsonEventProgress passes each report to its step list first and then, where the report is an
 * event, writes it. The list supplies what the end of a step needs: its duration, detail, notes
 * and the output of a failed command. The id functions translate enum values into fixed words for
 * programs to compare, and the free functions build objects for callers that write them
 * themselves.
 */
#include "tevrocorvane_RunEvents.h"

#include <cstdio>
#include <ctime>

// "event" and "time" are added first; callers append their members to the returned object.
TJsonObject Event(const char* kind, std::chrono::system_clock::time_point time) {
  TJsonObject event;
  event.Add("event", kind).Add("time", EventTime(time));
  return event;
}

// Splits the time into whole seconds for the calendar fields and a remainder for the milliseconds.
// For example, 1000.123 seconds after the epoch give 1000 and 123, which become
// "1970-01-01T00:16:40.123Z".
std::string EventTime(std::chrono::system_clock::time_point time) {
  const auto sinceEpoch = time.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds).count();
  const std::time_t whole = static_cast<std::time_t>(seconds.count());
  std::tm utc{};
  // UTC rather than local time, as the "Z" at the end of the text promises. This variant fills the
  // caller's own struct instead of a shared static one.
  gmtime_r(&whole, &utc);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
  return text;
}

// Programs compare these words, so changing one breaks their readers. A new step needs its own
// case; without it the events carry "unknown".
const char* StepId(TInstallStep step) {
  switch (step) {
    case TInstallStep::PackageManager:
      return "package-manager";
    case TInstallStep::Interpreter:
      return "interpreter";
    case TInstallStep::PackageDownload:
      return "package-download";
    case TInstallStep::Unpacking:
      return "unpacking";
    case TInstallStep::Answers:
      return "answers";
    case TInstallStep::SetupScript:
      return "setup-script";
    case TInstallStep::Retry:
      return "retry";
    case TInstallStep::CleanUp:
      return "clean-up";
  }
  return "unknown";
}

const char* CheckId(TPreflightCheck check) {
  switch (check) {
    case TPreflightCheck::PackageServer:
      return "package-server";
    case TPreflightCheck::InterpreterRepository:
      return "interpreter-repository";
    case TPreflightCheck::Tools:
      return "tools";
    case TPreflightCheck::DownloadSpace:
      return "download-space";
    case TPreflightCheck::InterpreterSpace:
      return "interpreter-space";
    case TPreflightCheck::HostName:
      return "host-name";
    case TPreflightCheck::DistributionSupport:
      return "distribution";
    case TPreflightCheck::Elevation:
      return "elevation";
  }
  return "unknown";
}

const char* ReasonId(TPreflightReason reason) {
  switch (reason) {
    case TPreflightReason::Reachable:
      return "reachable";
    case TPreflightReason::NetworkFailure:
      return "network-failure";
    case TPreflightReason::CertificateRefused:
      return "certificate-refused";
    case TPreflightReason::ServerError:
      return "server-error";
    case TPreflightReason::TimedOut:
      return "timed-out";
    case TPreflightReason::NotChecked:
      return "not-checked";
    case TPreflightReason::OtherFailure:
      return "other-failure";
    case TPreflightReason::ToolsPresent:
      return "tools-present";
    case TPreflightReason::ToolsMissing:
      return "tools-missing";
    case TPreflightReason::EnoughSpace:
      return "enough-space";
    case TPreflightReason::TooLittleSpace:
      return "too-little-space";
    case TPreflightReason::SpaceUnknown:
      return "space-unknown";
    case TPreflightReason::ValidHostName:
      return "valid-host-name";
    case TPreflightReason::InvalidHostName:
      return "invalid-host-name";
    case TPreflightReason::SupportedDistribution:
      return "supported";
    case TPreflightReason::UnsupportedDistribution:
      return "unsupported";
    case TPreflightReason::RunningAsRoot:
      return "root";
    case TPreflightReason::ThroughSudo:
      return "sudo";
    case TPreflightReason::ThroughSu:
      return "su";
    case TPreflightReason::ElevationToolMissing:
      return "tool-missing";
  }
  return "unknown";
}

// The ids come from the enum values, while `name` and `reason` are the readable texts the caller
// has already looked up. The time is that of this call, not of the check itself.
TJsonObject CheckEvent(const TPreflightResult& result, const std::string& name, const std::string& reason) {
  TJsonObject event = Event("check");
  event.Add("check", CheckId(result.Check))
      .Add("passed", result.Passed)
      .Add("reason", ReasonId(result.Reason))
      .Add("subject", result.Subject)
      .Add("name", name)
      .Add("text", reason);
  return event;
}

TJsonObject FailedStepObject(const TStepRow& row) {
  TJsonObject step;
  step.Add("step", StepId(row.Step)).Add("detail", row.Detail).Add("notes", row.Notes);
  // The test is the one StepFinished uses for its "failed-command" event: without stored output
  // the command is null. "lines" is added in either case.
  if (row.FailedOutput.empty())
    step.AddNull("command");
  else
    step.Add("command", row.FailedCommand);
  step.Add("lines", row.FailedLines);
  return step;
}

TJsonEventProgress::TJsonEventProgress(std::function<void(const std::string&)> writeLine)
    : writeLine_(std::move(writeLine)), steps_(true) {}

void TJsonEventProgress::StepStarted(TInstallStep step, const std::string& detail) {
  steps_.StepStarted(step, detail);
  Write(Event("step-start").Add("step", StepId(step)).Add("detail", detail));
}

// Writes "step-end" and, for a failed step with stored output, "failed-command" after it. The row
// is looked up before the list closes it, because the search relies on the row still being marked
// as running.
void TJsonEventProgress::StepFinished(TInstallStep step, TStepOutcome outcome) {
  // The row that ends: the step's latest running one, as the list finds it.
  const auto& rows = steps_.Rows();
  // The size serves as "not found". With three rows it is 3; if the list then adds a row for this
  // step, 3 is the index of that new row, and if it does not, the check below sees that there is
  // no row.
  size_t ending = rows.size();
  // Goes backwards so that a step that ran more than once ends its latest row. The decrement
  // inside the condition keeps the unsigned index from wrapping: three rows visit 2, 1, 0, and an
  // empty list visits none.
  for (size_t i = rows.size(); i-- > 0;)
    if (rows[i].Step == step && rows[i].State == TStepState::Running) {
      ending = i;
      break;
    }
  steps_.StepFinished(step, outcome);
  const char* word = outcome == TStepOutcome::Done ? "done" : outcome == TStepOutcome::Failed ? "failed" : "skipped";
  TJsonObject event = Event("step-end");
  event.Add("step", StepId(step)).Add("outcome", word);
  if (ending >= steps_.Rows().size()) {
    // A step that never started (skipped before it began).
    event.AddNull("seconds").Add("detail", "").Add("notes", std::vector<std::string>{});
    Write(event);
    return;
  }
  const TStepRow& row = steps_.Rows()[ending];
  // A negative duration means that none was measured, so it is written as null and not as a
  // number.
  if (row.Seconds < 0)
    event.AddNull("seconds");
  else
    event.AddSeconds("seconds", row.Seconds);
  event.Add("detail", row.Detail).Add("notes", row.Notes);
  Write(event);
  if (outcome == TStepOutcome::Failed && !row.FailedOutput.empty())
    Write(Event("failed-command")
              .Add("step", StepId(step))
              .Add("command", row.FailedCommand)
              .Add("lines", row.FailedLines));
}

void TJsonEventProgress::StepNote(TInstallStep step, const std::string& note) {
  steps_.StepNote(step, note);
  Write(Event("note").Add("step", StepId(step)).Add("text", note));
}

// Limits the events for one file, while the step list still receives each report. A report passes
// when the URL differs from the last one written, when it is the finishing one, or when 1000 / 4 =
// 250 ms have gone by.
void TJsonEventProgress::DownloadProgress(const TDownloadProgress& download) {
  steps_.DownloadProgress(download);
  // The steady clock is used because setting the system time would otherwise stall or flood the
  // events.
  const auto now = std::chrono::steady_clock::now();
  const bool sameFile = download.Url == downloadUrl_;
  if (sameFile && !download.Finished && now - lastDownload_ < std::chrono::milliseconds(1000 / DownloadsPerSecond))
    return;
  // Both are updated only when an event is written, so the interval counts from the last written
  // one. Reports at 0, 100, 200 and 260 ms give events at 0 and 260; updating on skipped reports
  // would silence a fast download until its end.
  downloadUrl_ = download.Url;
  lastDownload_ = now;
  TJsonObject event = Event("download");
  event.Add("url", download.Url).Add("bytes", download.Bytes);
  // Without a known total there is no percentage either, so both members are present but null.
  if (download.TotalBytes > 0)
    event.Add("total_bytes", download.TotalBytes).Add("percent", download.Percent());
  else
    event.AddNull("total_bytes").AddNull("percent");
  event.Add("finished", download.Finished);
  Write(event);
}

// Commands and their output make no events of their own. They are passed to the step list, from
// which StepFinished takes the command and lines of a failed step.
void TJsonEventProgress::CommandStarted(const std::string& command) { steps_.CommandStarted(command); }

void TJsonEventProgress::CommandOutputLine(std::string_view line) { steps_.CommandOutputLine(line); }

void TJsonEventProgress::CommandFinished(bool success) { steps_.CommandFinished(success); }

void TJsonEventProgress::RunFinished(bool success) { steps_.RunFinished(success); }
