// What the progress of a run sees besides texts and steps: wget's download
// progress read from its output as it arrives (the parser on fixed texts,
// then real wget against a loopback server, throttled and not), the notes a
// step can carry, the page's list of steps and the console's lines.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TevroLinuxInstaller_ArchiveCheck.h"
#include "TevroLinuxInstaller_FileFollower.h"
#include "TevroLinuxInstaller_Progress.h"
#include "TevroLinuxInstaller_RunCommand.h"
#include "TevroLinuxInstaller_SignatureCheck.h"
#include "TevroLinuxInstaller_StepList.h"
#include "TevroLinuxInstaller_StepNotes.h"
#include "TevroLinuxInstaller_WgetProgress.h"
#include "TevroPackageDownloader.h"
#include "support/LoopbackServer.h"
#include "support/RecordingProgress.h"
#include "support/TestArchives.h"
#include "support/TestFiles.h"
#include "tevrocorvane_ConsoleProgress.h"

namespace fs = std::filesystem;

namespace {

const std::string Request = "--2026-12-20 15:22:38--  https://127.0.0.1:4443/v43/l-tevro-server_1.tevro\n";

struct ParserCase {
  const char* Name;
  std::string Output;
  uint64_t Total;     ///< announced while running (0: none)
  uint64_t Received;  ///< at the end
  bool Finished;
  int Reports;  ///< at least this many changes, fed byte by byte
};

class WgetParserTest : public ::testing::TestWithParam<ParserCase> {};

TEST_P(WgetParserTest, ReadsTheDownloadByteByByteAndWhole) {
  const ParserCase& c = GetParam();
  TWgetProgressParser pieces;
  std::vector<TDownloadProgress> seen;
  for (char byte : c.Output)
    if (pieces.Feed(&byte, 1)) seen.push_back(pieces.Current());
  TWgetProgressParser whole;
  whole.Feed(c.Output.data(), c.Output.size());

  for (const TWgetProgressParser* parser : {&pieces, &whole}) {
    EXPECT_EQ(parser->Current().Bytes, c.Received);
    EXPECT_EQ(parser->Current().Finished, c.Finished);
  }
  ASSERT_GE(static_cast<int>(seen.size()), c.Reports);
  // The bytes never go back within one download of a file (a retry's
  // request starts it anew, at nothing), and the length stays announced.
  for (size_t i = 1; i < seen.size(); ++i) {
    if (seen[i].Url != seen[i - 1].Url || (seen[i].Bytes == 0 && seen[i].TotalBytes == 0)) continue;
    EXPECT_GE(seen[i].Bytes, seen[i - 1].Bytes) << i;
  }
  if (c.Total != 0) {
    EXPECT_EQ(seen.back().TotalBytes, c.Total);
  }
  if (c.Finished) {
    EXPECT_EQ(seen.back().Percent(), 100);
  }
}

std::string Dots(int count) {
  std::string dots;
  for (int i = 0; i < count; ++i) dots += (i % 10 == 0 && i > 0) ? " ." : ".";
  return dots;
}

const std::vector<ParserCase> ParserCases = {
    {"KnownLength",
     Request +
         "Connecting to 127.0.0.1:4443... connected.\nHTTP request sent, awaiting response... 200 OK\n"
         "Length: 61440 (60K) [application/octet-stream]\nSaving to: 'l-tevro-server_1.tevro'\n\n"
         "     0K " +
         Dots(50) + " 83% 58.5K 0s\n    50K " + Dots(10) +
         "                                        100% 61.4K=1.0s\n\n"
         "2026-12-20 15:22:40 (58.9 KB/s) - 'l-tevro-server_1.tevro' saved [61440/61440]\n",
     61440, 61440, true, 60},
    // The length in another language, the dots the same.
    {"KnownLengthInGerman",
     Request + "Länge: 3000 (2,9K) [application/octet-stream]\nWird in »x« gespeichert.\n\n"
               "     0K ...                                                   100%  111M=0s\n\n"
               "2026-12-20 15:22:40 (111 MB/s) - »x« gespeichert [3000/3000]\n",
     3000, 3000, true, 3},
    {"UnknownLength",
     Request + "Length: unspecified [text/html]\nSaving to: 'index.html'\n\n     0K ..  1.2M=0s\n\n"
               "2026-12-20 15:22:40 (1.2 MB/s) - 'index.html' saved [2500]\n",
     0, 2500, true, 3},
    // A listing first, then the file: each download starts anew.
    {"ListingThenFile",
     "--2026-12-20 15:22:38--  https://127.0.0.1:4443/v43/\n"
     "Length: unspecified [text/html]\n\n     0K .  1.2M=0s\n\n... - 'index.html' saved [1100]\n\n" +
         Request +
         "Length: 2048 (2,0K) [application/octet-stream]\n\n     0K ..  100% 1M=0s\n\n"
         "... saved [2048/2048]\n",
     2048, 2048, true, 6},
    // No request line: whatever the output says, it is no download.
    {"NotWget", "Length: 10 (10) [text/plain]\n     0K ..........\n[10/10]\n", 0, 0, false, 0},
    {"BrokenOff", Request + "Length: 102400 (100K) [application/octet-stream]\n\n     0K ....", 102400, 4096, false, 5},
    // The connection drops, wget tries again: the second try is a download
    // of the same file from its start.
    {"RetryAfterADroppedConnection",
     Request + "Length: 3072 (3,0K) [application/octet-stream]\n\n     0K ..\n\n"
               "2026-12-20 15:22:39 (93.3 MB/s) - Connection closed at byte 2048. Retrying.\n\n"
               "--2026-12-20 15:22:40--  (try: 2)  https://127.0.0.1:4443/v43/l-tevro-server_1.tevro\n"
               "Connecting to 127.0.0.1:4443... connected.\nHTTP request sent, awaiting response... 200 OK\n"
               "Length: 3072 (3,0K) [application/octet-stream]\n\n     0K ...   100% 1M=0s\n\n"
               "... saved [3072/3072]\n",
     3072, 3072, true, 6},
};

INSTANTIATE_TEST_SUITE_P(Outputs, WgetParserTest, ::testing::ValuesIn(ParserCases),
                         [](const ::testing::TestParamInfo<ParserCase>& c) { return std::string(c.param.Name); });

void PrintTo(const ParserCase& c, std::ostream* out) { *out << c.Name; }

// wget's request lines read by their structure, as the HTTPS check and the
// progress reader both read them: lines as wget 1.21 prints them.
TEST(WgetRequestLines, ReadByTheirStructure) {
  struct Case {
    const char* what;
    const char* line;
    const char* address;  // nullptr: no request line
  };
  const Case cases[] = {
      {"first try", "--2027-01-01 03:34:38--  http://127.0.0.1:38675/file", "http://127.0.0.1:38675/file"},
      {"retry", "--2027-01-01 03:34:39--  (try: 2)  https://127.0.0.1:38675/file", "https://127.0.0.1:38675/file"},
      {"tenth retry", "--2027-01-01 03:34:39--  (try:10)  https://h.example.org/a b", "https://h.example.org/a b"},
      {"retry in another language", "--2027-01-01 03:34:39--  (Versuch: 2)  https://h.example.org/x",
       "https://h.example.org/x"},
      {"a try's note that does not close", "--2027-01-01 03:34:39--  (try: 2 https://h.example.org/x",
       "(try: 2 https://h.example.org/x"},
      {"after a redirect", "--2027-01-01 04:06:18--  http://127.0.0.1:9/plain/x", "http://127.0.0.1:9/plain/x"},
      {"the redirect itself", "Location: http://127.0.0.1:9/plain/x [following]", nullptr},
      {"a kept connection", "Reusing existing connection to 127.0.0.1:36057.", nullptr},
      {"the retry's announcement", "2027-01-01 03:34:38 (93.3 MB/s) - Connection closed at byte 100000. Retrying.",
       nullptr},
      {"the end of a recursive run", "FINISHED --2027-01-01 04:06:19--", nullptr},
      {"behind another text", "Password: --2027-01-01 03:34:38--  http://127.0.0.1:38675/file", nullptr},
      {"only the date", "--2027-01-01 03:34:38--  ", nullptr},
      {"a letter in the date", "--2027-01-0x 03:34:38--  https://h.example.org/", nullptr},
  };
  for (const Case& c : cases) {
    std::string address;
    EXPECT_EQ(WgetRequestAddress(c.line, address), c.address != nullptr) << c.what;
    if (c.address != nullptr) {
      EXPECT_EQ(address, c.address) << c.what;
    }
  }
}

// The HTTPS check over whole outputs of wget: a retry stays on HTTPS, a
// redirect after a retry does not, and an output without a request line
// (a wget told to be quiet) is refused.
TEST(WgetRequestLines, TheHttpsCheckReadsRetriesAndRefusesSilence) {
  const std::string url = "https://127.0.0.1:4443/v43/";
  const std::string retried =
      "--2027-01-01 03:34:38--  https://127.0.0.1:4443/v43/\nReusing existing connection to "
      "127.0.0.1:4443.\n2027-01-01 03:34:38 (93.3 MB/s) - Connection closed at byte 10. "
      "Retrying.\n\n--2027-01-01 03:34:39--  (try: 2)  https://127.0.0.1:4443/v43/\n";
  EXPECT_EQ(RequestedUrls(retried), (std::vector<std::string>{url, url}));
  EXPECT_TRUE(DownloadStayedOnHttps(url, retried));
  EXPECT_FALSE(DownloadStayedOnHttps(
      url, retried + "Location: http://127.0.0.1:9/x [following]\n--2027-01-01 03:34:40--  (try: 3)  "
                     "http://127.0.0.1:9/x\n"));
  for (const std::string quiet :
       {"", "2027-01-01 03:34:38 URL:https://127.0.0.1:4443/v43/ [257] -> \"index.html\"\n"}) {
    EXPECT_FALSE(DownloadStayedOnHttps(url, quiet)) << quiet;
    EXPECT_FALSE(DownloadStayedOnHttps("http://127.0.0.1:9/interp/", quiet)) << quiet;
  }
}

// Only the certificate authority is taken from a wget configuration, read
// as wget reads its own.
TEST(WgetConfiguration, TheCertificateAuthorityIsKept) {
  TWgetCertificates certificates;
  ReadWgetCertificates(
      "# ca_certificate = /commented\nverbose = off\nCA-Certificate = /first.pem\n"
      "  ca_certificate=/etc/ssl/own.pem  \r\nca_directory = ~/certs\nquiet = on\n",
      "/home/u", certificates);
  EXPECT_EQ(certificates.CaCertificate, "/etc/ssl/own.pem");
  EXPECT_EQ(certificates.CaDirectory, "/home/u/certs");
}

// Real wget through the runners, as the run fetches: every download reaches
// its length, and a throttled one is seen moving on its way.
class DownloadProgressTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(Temporary.Path().empty());
    Dir = Temporary.Path();
    fs::create_directories(Dir + "/www/v43");
    std::string body;
    for (int i = 0; body.size() < 150000; ++i) body += "line " + std::to_string(i) + "\n";
    WriteFile(Dir + "/www/v43/l-tevro-server_1.tevro", body);
    Size = body.size();
    const char* wgetrc = std::getenv("WGETRC");
    SavedWgetrc = wgetrc != nullptr ? wgetrc : "";
    HadWgetrc = wgetrc != nullptr;
  }
  void TearDown() override {
    if (HadWgetrc)
      setenv("WGETRC", SavedWgetrc.c_str(), 1);
    else
      unsetenv("WGETRC");
  }

  /// Fetches the file as the package download does, through a server that
  /// spreads it over `throttle` seconds.
  std::vector<TDownloadProgress> Fetch(double throttle) {
    TLoopbackServer server(Dir + "/www", Dir + "/server");
    server.ThrottleSeconds = throttle;
    EXPECT_TRUE(server.Start());
    setenv("WGETRC", server.WgetrcFile.c_str(), 1);
    TRecordingProgress progress;
    const TScopedProgress watching(progress);
    std::string output;
    const std::string into = Dir + "/got";
    fs::create_directories(into);
    RunShellCommand("wget -A 'l-tevro-server_*.tevro' -r -l 1 https://" + server.HttpsHostPath("v43/") + " -nd -P " +
                        QuoteForShell(into),
                    output, "/bin/sh");
    EXPECT_EQ(ReadFile(into + "/l-tevro-server_1.tevro").size(), Size) << output;
    return progress.Downloads;
  }

  TTemporaryDirectory Temporary{"tevro-download-progress"};
  std::string Dir, SavedWgetrc;
  bool HadWgetrc = false;
  size_t Size = 0;
};

TEST_F(DownloadProgressTest, ReachesTheWholeLength) {
  const std::vector<TDownloadProgress> seen = Fetch(0);
  ASSERT_FALSE(seen.empty());
  const TDownloadProgress& last = seen.back();
  EXPECT_NE(last.Url.find("l-tevro-server_1.tevro"), std::string::npos) << last.Url;
  EXPECT_EQ(last.TotalBytes, Size);
  EXPECT_EQ(last.Bytes, Size);
  EXPECT_TRUE(last.Finished);
  EXPECT_EQ(last.Percent(), 100);
}

TEST_F(DownloadProgressTest, MovesDuringAThrottledDownload) {
  const std::vector<TDownloadProgress> seen = Fetch(1.5);
  std::vector<int> percents;
  for (const auto& download : seen)
    if (download.Url.find(".tevro") != std::string::npos && download.TotalBytes == Size)
      if (percents.empty() || percents.back() != download.Percent()) percents.push_back(download.Percent());
  // From nothing to all, through many steps on the way.
  ASSERT_GE(percents.size(), 10u);
  EXPECT_LT(percents.front(), 50);
  EXPECT_EQ(percents.back(), 100);
  int between = 0;
  for (int p : percents) between += (p > 0 && p < 100) ? 1 : 0;
  EXPECT_GE(between, 8);
}

// The output reaches a progress line by line and masked, whatever pieces
// it arrives in: a secret cut between two reads, one early in a line that
// goes on for several reads, a line that only begins like a secret.
TEST(ProgressOutputTest, LinesAreMaskedInPiecesOfAnySize) {
  const std::string secret = "Top-S3cret!";
  const std::string longLine = "begins with " + secret + " " + std::string(5000, 'x') + " and ends";
  const std::string text = "plain\r\nsays " + secret + " twice " + secret + "\n" + longLine + "\nTop-S3cre but not\r" +
                           secret + "\n\nlast " + secret;
  const std::vector<std::string> expected = {"plain",
                                             "says ***(confidential)*** twice ***(confidential)***",
                                             "begins with ***(confidential)*** " + std::string(5000, 'x') + " and ends",
                                             "Top-S3cre but not",
                                             "***(confidential)***",
                                             "",
                                             "last ***(confidential)***"};
  for (const size_t piece : std::vector<size_t>{1, 2, 3, 7, 10, 13, 2048, text.size()}) {
    TRecordingProgress recording;
    const TScopedProgress watching(recording);
    const TScopedSecrets secrets({secret, "unused-Secret"});
    TProgressOutput output;
    for (size_t at = 0; at < text.size(); at += piece)
      output.Append(text.data() + at, std::min(piece, text.size() - at));
    output.Finish();
    EXPECT_EQ(recording.OutputLines, expected) << "pieces of " << piece;
  }
}

// A note goes to every progress, masked, and to the console as a line.
TEST(StepNotes, ReachEveryProgressMasked) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  ASSERT_NE(out, nullptr);
  TRecordingProgress recording;
  {
    TConsoleProgress console(out);
    TProgressTee both({&console, &recording});
    const TScopedSecrets secrets({"Top-Secret"});
    ReportStepNote(both, TInstallStep::PackageDownload, "not used: signed by Top-Secret");
  }
  std::fclose(out);
  const std::string text(buffer, size);
  std::free(buffer);
  ASSERT_EQ(recording.Notes.size(), 1u);
  EXPECT_EQ(recording.Notes[0].first, TInstallStep::PackageDownload);
  EXPECT_EQ(recording.Notes[0].second, "not used: signed by ***(confidential)***");
  EXPECT_EQ(text, "[package download] note: not used: signed by ***(confidential)***\n");
}

/// What a console progress (verbose or not) printed while `report` reported
/// to it.
std::string ConsoleText(bool verbose, const std::function<void(TConsoleProgress&)>& report) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  if (out == nullptr) return "(no memory stream)";
  {
    TConsoleProgress console(out, verbose);
    report(console);
  }
  std::fclose(out);
  const std::string text(buffer, size);
  std::free(buffer);
  return text;
}

// The console's progress: one plain line per text and per step at its end,
// masked; the commands and their output only when verbose.
TEST(ConsoleProgress, OneLinePerReport) {
  for (const bool verbose : {false, true}) {
    const std::string text = ConsoleText(verbose, [](TConsoleProgress& console) {
      const TScopedProgress scope(console);
      const TScopedSecrets secrets({"Pw-1"});
      ReportText(console, "Installing l-tevro-server:\nPlease wait... \n(minutes)\n");
      ReportStepStarted(console, TInstallStep::SetupScript, "l-tevro-server_4.3.1.5-1");
      ReportCommandStarted("echo Pw-1");
      std::string output;
      ASSERT_TRUE(RunProgramCapture("/bin/sh", {"-c", "echo Pw-1 here"}, output, true));
      ReportStepFinished(console, TInstallStep::SetupScript, TStepOutcome::Failed);
      ReportRunFinished(console, false);
    });
    EXPECT_EQ(text, std::string("Installing l-tevro-server: Please wait... (minutes)\n") +
                        (verbose ? "$ echo ***(confidential)***\n  ***(confidential)*** here\n" : "") +
                        "[setup script] failed: l-tevro-server_4.3.1.5-1\n");
  }
}

// Below the line of a failed step stand its failed command and that
// command's last lines as the progress page keeps them: masked, indented,
// terminal controls shown instead of obeyed. A failed command of a step that
// ended done, and a step that failed without a failed command (a verdict
// read from result.conf), add nothing.
TEST(ConsoleProgress, FailedStepShowsItsFailedCommandAndLastLines) {
  const std::string text = ConsoleText(false, [](TConsoleProgress& console) {
    const TScopedProgress scope(console);
    const TScopedSecrets secrets({"Pw-1"});
    std::string output;
    ReportStepStarted(console, TInstallStep::PackageManager);
    RunShellCommand("echo early; exit 1", output);
    ReportStepFinished(console, TInstallStep::PackageManager, TStepOutcome::Done);
    ReportStepStarted(console, TInstallStep::Interpreter);
    RunShellCommand("seq 1 45; printf 'says Pw-1 \\033[2J\\n'; exit 4", output);
    ReportStepFinished(console, TInstallStep::Interpreter, TStepOutcome::Failed);
    ReportStepStarted(console, TInstallStep::SetupScript, "l-tevro-server_4.3.1.5-1");
    ReportStepFinished(console, TInstallStep::SetupScript, TStepOutcome::Failed);
  });
  std::string expected =
      "[package manager] done\n[interpreter] failed\n"
      "  $ seq 1 45; printf 'says ***(confidential)*** \\033[2J\\n'; exit 4\n";
  for (int n = 7; n <= 45; ++n) expected += "  " + std::to_string(n) + "\n";
  expected += "  says ***(confidential)*** \\c[2J\n[setup script] failed: l-tevro-server_4.3.1.5-1\n";
  EXPECT_EQ(text, expected);
}

// The page's list of steps: the expected ones pending from the start, each
// marked as it runs and ends, a second pass in rows of its own before the
// steps still to come, a step that does not belong to the run left out, and
// nothing pending once the run is over.
TEST(StepListTest, FollowsTheRunInTheOrderItHappens) {
  using S = TInstallStep;
  TStepList list(false);
  const auto states = [&list] {
    std::vector<std::pair<TInstallStep, TStepState>> out;
    for (const TStepRow& row : list.Rows()) out.push_back({row.Step, row.State});
    return out;
  };
  EXPECT_EQ(states().size(), 6u);  // no package-manager step on this distribution
  const TScopedProgress installed(list);
  ReportStepStarted(list, S::PackageManager);
  ReportStepFinished(list, S::PackageManager, TStepOutcome::Skipped);
  ReportStepStarted(list, S::Interpreter);
  EXPECT_EQ(list.RunningStep()->Step, S::Interpreter);
  ReportStepFinished(list, S::Interpreter, TStepOutcome::Done);
  ReportStepStarted(list, S::PackageDownload, "l-tevro-server");
  ReportStepNote(list, S::PackageDownload, "the newer package is not used");
  ReportStepFinished(list, S::PackageDownload, TStepOutcome::Done);
  ReportStepStarted(list, S::Unpacking, "4.3.1.6-1");
  ReportStepFinished(list, S::Unpacking, TStepOutcome::Done);
  ReportStepStarted(list, S::Answers, "downloaded_l-tevro-server_4.3.1.6-1");
  ReportStepFinished(list, S::Answers, TStepOutcome::Done);
  ReportStepStarted(list, S::SetupScript, "downloaded_l-tevro-server_4.3.1.6-1");
  std::string output;
  {
    const TScopedSecrets secrets({"Top-S3cret"});
    RunShellCommand("seq 1 60; echo 'trying Top-S3cret'; echo 'it failed' >&2; exit 1", output, "/bin/sh");
  }
  ReportStepFinished(list, S::SetupScript, TStepOutcome::Failed);
  ReportStepStarted(list, S::Retry);
  ReportStepStarted(list, S::Answers, "l-tevro-server_4.3.1.5-1");
  ReportStepFinished(list, S::Answers, TStepOutcome::Failed);
  ReportStepFinished(list, S::Retry, TStepOutcome::Failed);
  ReportRunFinished(list, false);

  EXPECT_EQ(states(), (std::vector<std::pair<TInstallStep, TStepState>>{
                          {S::Interpreter, TStepState::Done},
                          {S::PackageDownload, TStepState::Done},
                          {S::Unpacking, TStepState::Done},
                          {S::Answers, TStepState::Done},
                          {S::SetupScript, TStepState::Failed},
                          {S::Retry, TStepState::Failed},
                          {S::Answers, TStepState::Failed},
                          {S::CleanUp, TStepState::Skipped},
                      }));
  EXPECT_EQ(list.Rows()[1].Notes, std::vector<std::string>{"the newer package is not used"});
  EXPECT_EQ(list.Rows()[6].Detail, "l-tevro-server_4.3.1.5-1");
  // The failed command's output as the page shows it: masked, error output
  // included, its last lines under the command that wrote them.
  std::string kept = "$ seq 1 60; echo 'trying ***(confidential)***'; echo 'it failed' >&2; exit 1\n";
  for (int n = 23; n <= 60; ++n) kept += std::to_string(n) + "\n";
  EXPECT_EQ(list.Rows()[4].FailedOutput, kept + "trying ***(confidential)***\nit failed\n");
  EXPECT_EQ(list.FailedSteps(), (std::vector<const TStepRow*>{&list.Rows()[4], &list.Rows()[5], &list.Rows()[6]}));
  EXPECT_TRUE(list.RunOver() && !list.RunSucceeded());
  EXPECT_GE(list.Rows()[0].Seconds, 0);
  EXPECT_LT(list.Rows()[7].Seconds, 0);  // never ran
  const double frozen = list.ElapsedSeconds();
  EXPECT_EQ(list.ElapsedSeconds(), frozen);
}

TEST(StepListTest, DurationsAsThePageShowsThem) {
  const std::vector<std::pair<double, std::string>> cases = {
      {-1, "0 s"}, {0.4, "0 s"}, {59.9, "59 s"}, {60, "1:00"}, {65, "1:05"}, {3600, "1:00:00"}, {3723, "1:02:03"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(FormatDuration(seconds), text) << seconds;
}

// The live log follows a file as another writer makes it grow.
TEST(FileFollowerTest, HandsOverTheLinesAsTheyAreWritten) {
  const TTemporaryDirectory temporary("tevro-follow");
  ASSERT_FALSE(temporary.Path().empty());
  const std::string dir = temporary.Path();
  const std::string path = dir + "/log";
  WriteFile(path, "before the run\n");
  TFileFollower follower(path, false);
  EXPECT_TRUE(follower.NewLines().empty());  // from its end: nothing of earlier runs
  std::FILE* out = std::fopen(path.c_str(), "ab");
  std::fputs("first\nsecond, half", out);
  std::fflush(out);
  EXPECT_EQ(follower.NewLines(), std::vector<std::string>{"first"});
  std::fputs(" and the rest\r\n", out);
  std::fclose(out);
  EXPECT_EQ(follower.NewLines(), std::vector<std::string>{"second, half and the rest"});
  WriteFile(path, "anew\n");  // emptied and written again
  EXPECT_EQ(follower.NewLines(), std::vector<std::string>{"anew"});

  // A file that comes later is read from its start; a FIFO is never opened.
  TFileFollower later(dir + "/later", false);
  EXPECT_FALSE(later.Readable());
  WriteFile(dir + "/later", "one\n");
  EXPECT_EQ(later.NewLines(), std::vector<std::string>{"one"});
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  TFileFollower fifo(dir + "/fifo", true);
  EXPECT_FALSE(fifo.Readable());
  EXPECT_TRUE(fifo.NewLines().empty());
}

// The note of a failed step names its cause: wget's exit status read as what
// it means, and the reasons the signature and archive checks give (made
// here by the checks themselves) sorted into the kinds a user can act on.
TEST(FailureNotes, NameTheCauseOfEachKind) {
  const std::string url = "https://127.0.0.1:4443/v43/";
  // A refused signature's note says why in the signature check's words.
  const auto refused = [](TSignatureProblem problem) {
    TSignatureVerdict verdict;
    verdict.Problem = problem;
    return verdict;
  };
  const auto archiveProblem = [](const std::vector<TCpioMember>& members, const std::string& raw) {
    const TTemporaryDirectory dir("tevro-notes");
    const std::string path = dir.Path() + "/a.tevro";
    WriteFile(path, members.empty() ? raw : NewcArchive(members));
    std::string problem;
    EXPECT_FALSE(CheckCpioMembers(path, problem));
    return problem;
  };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {DownloadFailedNote(4, url), "The server could not be reached, or the download was interrupted: " + url},
      {DownloadFailedNote(5, url), "The server's certificate was not accepted: " + url},
      {DownloadFailedNote(8, url), "The server answered with an error: " + url},
      {DownloadFailedNote(3, url), "The download could not be saved on this computer: " + url},
      {DownloadFailedNote(2, url), "The download failed (wget exit status 2): " + url},
      {DownloadFailedNote(ExitCodeNotStarted, url), "The download failed (wget exit status ?): " + url},
      {NoPackageNote("l-tevro-server", url), "No l-tevro-server package in the listing: " + url},
      {PackageSignatureNote("f.tevro", refused(TSignatureProblem::Missing)),
       "Downloaded package not used, its signature could not be verified: f.tevro (no signature could be "
       "downloaded)"},
      {InterpreterSignatureNote("t.tar.gz", refused(TSignatureProblem::UnknownKey)),
       "Interpreter not used, its signature could not be verified: t.tar.gz (the signature was made by a key that is "
       "not trusted)"},
      {ArchiveRefusedNote("f.tevro", archiveProblem({{"x", 0120777, "/etc"}}, "")),
       "The archive f.tevro was refused: its member x is a symbolic link"},
      {ArchiveRefusedNote("f.tevro", archiveProblem({{"../up", 0100644, "x"}}, "")),
       "The archive f.tevro was refused: its member ../up would be written outside its directory"},
      {ArchiveRefusedNote("f.tevro", archiveProblem({{"p", 010644, ""}}, "")),
       "The archive f.tevro was refused: its member p is a device, FIFO or socket"},
      {ArchiveRefusedNote("f.tevro", archiveProblem({}, "not an archive\n")),
       "The archive f.tevro was refused: it is damaged or not a cpio archive"},
      {SetupScriptFailedNote(3), "The setup script ended with exit status 3, and result.conf says it failed."},
      {ResultFileUnreadableNote(0), "The setup script ended with exit status 0; result.conf could not be read."},
  };
  for (const auto& [note, expected] : cases) EXPECT_EQ(note, expected);
}

// After a success with another package than the newer one, the result's
// line names the package that was installed and why.
TEST(FailureNotes, FallbackLineNamesThePackageAndWhy) {
  EXPECT_EQ(FallbackLine("l-tevro-server_4.3.1.5-1", "downloaded_l-tevro-server_4.3.1.6-1", ""),
            "Installed with l-tevro-server 4.3.1.5-1, after the setup script of l-tevro-server 4.3.1.6-1 failed.");
  EXPECT_EQ(FallbackLine("l-tevro-server_4.3.1.5-1", "", "No l-tevro-server package in the listing: x"),
            "Installed with l-tevro-server 4.3.1.5-1, the package delivered with the wizard. Why not a newer one: "
            "No l-tevro-server package in the listing: x");
  EXPECT_EQ(FallbackLine("downloaded_l-tevro-server_4.3.1.6-1", "", ""), "");
  for (const auto& [directory, shown] : std::vector<std::pair<std::string, std::string>>{
           {"downloaded_l-tevro-server_4.3.1.6-1", "l-tevro-server 4.3.1.6-1"},
           {"l-tevro-server_4.3.1.5-1", "l-tevro-server 4.3.1.5-1"},
           {"l-tevro-server_4.3_x", "l-tevro-server 4.3_x"},
           {"l-tevro-server", "l-tevro-server"},
           {"", ""}})
    EXPECT_EQ(ShownPackageDirectory(directory), shown) << directory;
}

// Where the run stands (steps begun of all steps), and the failure report:
// each failed step with its cause before its failed command; a signature
// fetched after its file leaves the file's download the one the bar shows.
TEST(StepListTest, PositionFailureReportAndTheDownloadShown) {
  using S = TInstallStep;
  TStepList list(false);
  EXPECT_EQ(list.Position(), (std::pair<size_t, size_t>{1, 6}));
  const TScopedProgress installed(list);
  ReportStepStarted(list, S::Interpreter);
  ReportStepNote(list, S::Interpreter, "No tevro-script tarball in the listing: u");
  ReportStepFinished(list, S::Interpreter, TStepOutcome::Failed);
  ReportStepStarted(list, S::PackageDownload, "l-tevro-server");
  EXPECT_EQ(list.Position(), (std::pair<size_t, size_t>{2, 6}));
  TDownloadProgress archive;
  archive.Url = "https://h/v43/l-tevro-server_1.tevro";
  archive.Bytes = archive.TotalBytes = 100;
  archive.Finished = true;
  ReportDownloadProgress(archive);
  TDownloadProgress signature;
  signature.Url = archive.Url + ".sig";
  ReportDownloadProgress(signature);
  ASSERT_NE(list.Download(), nullptr);
  EXPECT_EQ(list.Download()->Url, archive.Url);
  EXPECT_EQ(list.Download()->Percent(), 100);
  std::string output;
  RunShellCommand("echo no listing; exit 8", output);
  ReportStepNote(list, S::PackageDownload, "The server answered with an error: u");
  ReportStepFinished(list, S::PackageDownload, TStepOutcome::Failed);
  ReportRunFinished(list, false);
  EXPECT_EQ(list.Position(), (std::pair<size_t, size_t>{6, 6}));
  EXPECT_EQ(list.FailureReport([](const TStepRow& row) { return std::string(StepName(row.Step)); }),
            "\u2717 interpreter\nNo tevro-script tarball in the listing: u\n\n"
            "\u2717 package download\nThe server answered with an error: u\n$ echo no listing; exit 8\nno listing\n");
}
}  // namespace
