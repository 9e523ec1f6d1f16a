// What a run without a window hands to the programs that drive it: the JSON
// writer, the events of the progress, the SHA-256 of the answers, root's
// record of the last run and the decision whether to install again.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TevroLinuxInstaller_Json.h"
#include "TevroLinuxInstaller_RunCommand.h"
#include "TevroLinuxInstaller_Sha256.h"
#include "fuzz/JsonReader.h"
#include "tevrocorvane_InstallState.h"
#include "tevrocorvane_QueryData.h"
#include "tevrocorvane_RunEvents.h"

namespace {

using tevro_json::TValue;

TEST(Json, StringsAreEscapedOnOneLineAndBrokenUtf8BecomesOneReplacementEach) {
  struct Case {
    const char* name;
    std::string text;
    std::string json;
  };
  const std::string r = "\xEF\xBF\xBD";
  const std::vector<Case> cases = {
      {"plain", "l-tevro-server_4.3.1.6-1", "\"l-tevro-server_4.3.1.6-1\""},
      {"quote and backslash", "say \"a\\b\"", R"("say \"a\\b\"")"},
      {"line ends and tab", "a\nb\r\nc\td", R"("a\nb\r\nc\td")"},
      {"other controls", std::string("nul\0bel\aesc\x1b del\x7f", 17), R"("nul\u0000bel\u0007esc\u001b del\u007f")"},
      {"line and paragraph separators", "a\xE2\x80\xA8z\xE2\x80\xA9", R"("a\u2028z\u2029")"},
      {"valid multi-byte", "\xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",
       "\"\xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF\""},
      {"stray continuation bytes", "a\x80\xBFz", "\"a" + r + r + "z\""},
      {"cut at the end", "euro \xE2\x82", "\"euro " + r + "\""},
      {"cut by an ASCII byte", "\xE2\x82x", "\"" + r + "x\""},
      {"overlong forms", "\xC0\x80\xE0\x80\x80", "\"" + r + r + r + r + r + "\""},
      {"surrogate", "\xED\xA0\x80", "\"" + r + r + r + "\""},
      {"above U+10FFFF", "\xF4\x90\x80\x80\xF5", "\"" + r + r + r + r + r + "\""},
      {"a lead byte cut by another", "\xF0\x9F\xC3\xBC", "\"" + r + "\xC3\xBC\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JsonString(c.text), c.json);
    TValue read;
    ASSERT_TRUE(tevro_json::Read(c.json, read));
    EXPECT_EQ(read.Text, ValidUtf8(c.text));
  }
}

TEST(Json, ObjectsKeepTheirOrderAndNumbersIgnoreTheLocale) {
  TJsonObject inner;
  inner.Add("n", 3);
  const std::string text = TJsonObject()
                               .Add("s", "x")
                               .Add("b", false)
                               .Add("big", uint64_t{18446744073709551615u})
                               .Add("neg", int64_t{-5})
                               .AddSeconds("seconds", 1.23456)
                               .AddSeconds("nan", std::nan(""))
                               .AddNull("none")
                               .Add("list", std::vector<std::string>{"a", "b\n"})
                               .Add("inner", inner)
                               .Add("objects", std::vector<TJsonObject>{inner, inner})
                               .Text();
  EXPECT_EQ(text, R"({"s":"x","b":false,"big":18446744073709551615,"neg":-5,"seconds":1.235,"nan":null,"none":null,)"
                  R"("list":["a","b\n"],"inner":{"n":3},"objects":[{"n":3},{"n":3}]})");
  // A locale with a decimal comma, when the machine has one, changes nothing.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) {
    EXPECT_EQ(TJsonObject().AddSeconds("s", 0.5).Text(), R"({"s":0.500})");
    std::setlocale(LC_NUMERIC, "C");
  }
}

TEST(Sha256, AgreesWithSha256sumAtEveryLengthAroundTheBlocks) {
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Every length of one to three blocks, where the padding changes.
  for (size_t length = 0; length <= 200; length += length < 130 ? 1 : 35) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i * 7 % 26);
    std::string output;
    ASSERT_TRUE(RunProgramCapture("sha256sum", {}, output, false, text));
    EXPECT_EQ(Sha256Hex(text), output.substr(0, 64)) << length;
  }
}

TInstallRecord Recorded() {
  TInstallRecord r;
  r.ProgramVersion = "4.3.1-1";
  r.Product = "tevro 4.3";
  r.Package = "downloaded_l-tevro-server_4.3.1.6-1";
  r.PackageVersion = "4.3.1.6-1";
  r.AnswersDigest = std::string(64, 'a');
  r.Time = "2026-12-20T03:00:00.000Z";
  r.Verdict = "success";
  r.ScriptLog = "/var/log/tevro-corvane-l-tevro-server.log";
  r.ScriptLogStamp = "120 1798000000.000000001";
  return r;
}

TEST(InstallState, TheRecordReadsBackAndAFaultyOneIsRefused) {
  TInstallRecord record = Recorded();
  record.Package = "a\nname";  // a line break cannot break the file
  std::string text;
  for (const std::string& line : StateFileLines(record)) text += line + "\n";
  TInstallRecord read;
  std::string error;
  ASSERT_TRUE(ParseStateFile(text, read, error)) << error;
  EXPECT_EQ(read.Package, "a name");
  EXPECT_EQ(read.AnswersDigest, record.AnswersDigest);
  EXPECT_EQ(read.ScriptLogStamp, record.ScriptLogStamp);
  EXPECT_EQ(read.Verdict, "success");
  EXPECT_FALSE(ParseStateFile("program_version=1\nno line\n", read, error));
  EXPECT_EQ(error, "line 2 is no key=value line");
  EXPECT_FALSE(ParseStateFile("program_version=1\nverdict=success\n", read, error));
  EXPECT_EQ(error, "the key answers_sha256 is missing");
}

TEST(InstallState, OnlyTheSameAnswersProgramAndPackageWithNoRunBetweenChangeNothing) {
  const TInstallRecord wanted = Recorded();
  const std::string stamp = wanted.ScriptLogStamp;
  struct Case {
    const char* name;
    std::function<void(TInstallRecord&)> change;  ///< of the record
    std::string newest;
    std::string stampNow;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"the same", [](TInstallRecord&) {}, "4.3.1.6-1", stamp, "unchanged"},
      {"the newest not known", [](TInstallRecord&) {}, "", stamp, "unchanged"},
      {"an older package offered", [](TInstallRecord&) {}, "4.3.1.5-1", stamp, "unchanged"},
      {"a newer package offered", [](TInstallRecord&) {}, "4.3.1.7-1", stamp, "newer-package"},
      {"other answers", [](TInstallRecord& r) { r.AnswersDigest = std::string(64, 'b'); }, "", stamp,
       "answers-changed"},
      {"another program version", [](TInstallRecord& r) { r.ProgramVersion = "4.3.0-9"; }, "", stamp,
       "program-changed"},
      {"failed", [](TInstallRecord& r) { r.Verdict = "failed"; }, "", stamp, "last-run-failed"},
      {"did not end", [](TInstallRecord& r) { r.Verdict = "running"; }, "", stamp, "last-run-failed"},
      {"another run since", [](TInstallRecord&) {}, "", "180 1798000500.000000000", "script-log-changed"},
      {"the script log gone", [](TInstallRecord&) {}, "", "", "script-log-changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TInstallRecord record = wanted;
    c.change(record);
    const TRerunDecision decision = DecideRerun(record, wanted, c.newest, c.stampNow);
    EXPECT_EQ(decision.ReasonId, c.reason) << decision.Reason;
    EXPECT_EQ(decision.Unchanged, std::string(c.reason) == "unchanged");
  }
  EXPECT_EQ(DecideRerun(std::nullopt, wanted, "", stamp).ReasonId, "no-record");
}

TEST(InstallState, TheDigestOfTheAnswersLeavesOutThePasswords) {
  TCorvaneData data;
  const std::string digest = AnswersDigest(data);
  EXPECT_EQ(digest.size(), 64u);
  data.AdminPassword = "another admin password";
  data.UcsPassword = "another UCS password";
  EXPECT_EQ(AnswersDigest(data), digest);
  EXPECT_EQ(AnswersDigestText(data).find("another"), std::string::npos);
  data.Gateway = "192.0.2.1";
  EXPECT_NE(AnswersDigest(data), digest);
}

TEST(RunEvents, AFailedStepGivesItsEndAndItsFailedCommandAndDownloadsAreThinnedOut) {
  std::vector<std::string> lines;
  TJsonEventProgress progress([&lines](const std::string& line) { lines.push_back(line); });
  progress.StepStarted(TInstallStep::PackageDownload, "l-tevro-server");
  TDownloadProgress download;
  download.Url = "https://127.0.0.1/l-tevro-server_4.3.1.6-1.tevro";
  download.TotalBytes = 1000;
  for (int i = 0; i <= 100; ++i) {
    download.Bytes = i * 10;
    download.Finished = i == 100;
    progress.DownloadProgress(download);
  }
  progress.StepNote(TInstallStep::PackageDownload, "not used");
  progress.CommandStarted("wget -A x");
  progress.CommandOutputLine("first");
  progress.CommandOutputLine("last \"line\"");
  progress.CommandFinished(false);
  progress.StepFinished(TInstallStep::PackageDownload, TStepOutcome::Failed);
  progress.StepFinished(TInstallStep::Unpacking, TStepOutcome::Skipped);

  std::vector<std::string> kinds;
  for (const std::string& line : lines) {
    TValue event;
    ASSERT_TRUE(tevro_json::Read(line, event)) << line;
    kinds.push_back(event.Member("event")->Text);
  }
  // The first report and the last one of the download; the hundred between
  // came at once.
  EXPECT_EQ(kinds, (std::vector<std::string>{"step-start", "download", "download", "note", "step-end", "failed-command",
                                             "step-end"}));
  EXPECT_NE(lines[2].find(R"("bytes":1000,"total_bytes":1000,"percent":100,"finished":true)"), std::string::npos)
      << lines[2];
  EXPECT_NE(lines[4].find(R"("step":"package-download","outcome":"failed","seconds":)"), std::string::npos) << lines[4];
  EXPECT_NE(lines[4].find(R"("detail":"l-tevro-server","notes":["not used"]})"), std::string::npos) << lines[4];
  EXPECT_NE(lines[5].find(R"("step":"package-download","command":"wget -A x","lines":["first","last \"line\""]})"),
            std::string::npos)
      << lines[5];
  EXPECT_NE(lines[6].find(R"("step":"unpacking","outcome":"skipped","seconds":null,"detail":"","notes":[]})"),
            std::string::npos)
      << lines[6];
  EXPECT_EQ(EventTime(std::chrono::system_clock::time_point(std::chrono::milliseconds(1798000000123))),
            "2026-12-23T04:26:40.123Z");
}

}  // namespace
