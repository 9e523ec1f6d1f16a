// What the progress of a run sees besides texts and steps: wget's download
// progress read from its output as it arrives (the parser on fixed texts,
// then real wget against a loopback server, throttled and not), and the
// notes a step can carry.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TevroLinuxInstaller_Progress.h"
#include "TevroLinuxInstaller_RunCommand.h"
#include "TevroLinuxInstaller_WgetProgress.h"
#include "TevroPackageDownloader.h"
#include "support/LoopbackServer.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

const std::string Request = "--2026-12-20 15:22:38--  https://127.0.0.1:4443/v43/l-tevro-server_1.tevro\n";

struct ParserCase {
  const char* Name;
  std::string Output;
  uint64_t Total;     ///< announced while running (0: none)
  uint64_t Received;  ///< at the end
  bool Finished;
  int Reports;        ///< at least this many changes, fed byte by byte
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
  // The bytes never go back within one file, and the length stays announced.
  for (size_t i = 1; i < seen.size(); ++i) {
    if (seen[i].Url != seen[i - 1].Url) continue;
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
     Request + "Connecting to 127.0.0.1:4443... connected.\nHTTP request sent, awaiting response... 200 OK\n"
               "Length: 61440 (60K) [application/octet-stream]\nSaving to: 'l-tevro-server_1.tevro'\n\n"
               "     0K " + Dots(50) + " 83% 58.5K 0s\n    50K " + Dots(10) +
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
     "--2026-12-20 15:22:38--  https://127.0.0.1:4443/v43/\n" "Length: unspecified [text/html]\n\n     0K .  1.2M=0s\n\n... - 'index.html' saved [1100]\n\n" +
         Request + "Length: 2048 (2,0K) [application/octet-stream]\n\n     0K ..  100% 1M=0s\n\n"
                   "... saved [2048/2048]\n",
     2048, 2048, true, 6},
    // No request line: whatever the output says, it is no download.
    {"NotWget", "Length: 10 (10) [text/plain]\n     0K ..........\n[10/10]\n", 0, 0, false, 0},
    {"BrokenOff", Request + "Length: 102400 (100K) [application/octet-stream]\n\n     0K ....", 102400, 4096, false,
     5},
};

INSTANTIATE_TEST_SUITE_P(Outputs, WgetParserTest, ::testing::ValuesIn(ParserCases),
                         [](const ::testing::TestParamInfo<ParserCase>& c) { return std::string(c.param.Name); });

void PrintTo(const ParserCase& c, std::ostream* out) { *out << c.Name; }

// Real wget through the runners, as the run fetches: every download reaches
// its length, and a throttled one is seen moving on its way.
class DownloadProgressTest : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/tevro-download-progress-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Dir = pattern;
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
    if (HadWgetrc) setenv("WGETRC", SavedWgetrc.c_str(), 1);
    else unsetenv("WGETRC");
    fs::remove_all(Dir);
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
    RunShellCommand("wget -A 'l-tevro-server_*.tevro' -r -l 1 https://" + server.HttpsHostPath("v43/") +
                        " -nd -P " + QuoteForShell(into),
                    output, "/bin/sh");
    EXPECT_EQ(ReadFile(into + "/l-tevro-server_1.tevro").size(), Size) << output;
    return progress.Downloads;
  }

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

// A note goes to every progress, masked, and to the console as a line.
TEST(StepNotes, ReachEveryProgressMasked) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  ASSERT_NE(out, nullptr);
  TRecordingProgress recording;
  {
    TConsoleProgress console(out);
    const TScopedProgress first(console);
    const TScopedProgress second(recording);
    const TScopedSecrets secrets({"Top-Secret"});
    ReportStepNote(TInstallStep::PackageDownload, "not used: signed by Top-Secret");
  }
  std::fclose(out);
  const std::string text(buffer, size);
  std::free(buffer);
  ASSERT_EQ(recording.Notes.size(), 1u);
  EXPECT_EQ(recording.Notes[0].first, TInstallStep::PackageDownload);
  EXPECT_EQ(recording.Notes[0].second, "not used: signed by ***(confidential)***");
  EXPECT_EQ(text, "[package download] note: not used: signed by ***(confidential)***\n");
}

}  // namespace
