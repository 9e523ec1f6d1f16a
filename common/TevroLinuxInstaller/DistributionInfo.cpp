// Distribution detection: lsb_release or /etc/os-release, the uname facts,
// the table of supported distributions and the package-manager command.
#include "DistributionInfo.h"

#include <sys/stat.h>

#include <array>
#include <fstream>
#include <iterator>

#include "TevroLinuxInstaller_RunCommand.h"
#include "TevroLinuxInstaller_Text.h"
#include "tvlog.h"
#include "tvprogramdir.h"

namespace {

/// Value of the first "key=value" line whose key equals `key` ignoring case;
/// lines without "=" have no key.
std::string ValueOfKey(const std::vector<std::string>& lines, const std::string& key) {
  // The wanted key is lowered once here, and each line's key is lowered only when its length
  // already matches, so most lines cost no more than a search for "=".
  const std::string wanted = LowerAscii(key);
  for (const std::string& line : lines) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Only the first "=" divides the line, so "A=b=c" yields "b=c". Nothing is trimmed: a blank
    // before "=" counts as part of the key and prevents a match.
    if (eq == wanted.size() && LowerAscii(line.substr(0, eq)) == wanted) return line.substr(eq + 1);
  }
  // A missing key and a key with an empty value both give an empty string; callers cannot tell
  // them apart.
  return {};
}

/// os-release quoting: a value in double quotes loses them, a doubled quote
/// inside stands for one, text after the closing quote is dropped, and an
/// unterminated value runs to its end. Anything else stays as it is.
std::string RemoveDoubleQuotes(const std::string& value) {
  // Only a leading double quote starts unquoting, so a value in single quotes keeps them.
  if (value.empty() || value[0] != '"') return value;
  std::string result;
  size_t i = 1;
  while (i < value.size()) {
    // For the input "a""b" followed by more text, the doubled quote adds one quote and skips two
    // characters, and the next lone quote ends the loop, leaving a"b. Backslashes are copied like
    // other characters.
    if (value[i] == '"') {
      if (i + 1 < value.size() && value[i + 1] == '"') {
        result.push_back('"');
        i += 2;
        continue;
      }
      break;
    }
    result.push_back(value[i]);
    ++i;
  }
  return result;
}

// How closely a release must agree with a row's value: with "8", FirstChar takes "8" and "8.10";
// with "12", Prefix takes "12" and "12.5"; with "15.4", Equal takes nothing but "15.4".
enum class ReleaseTest { FirstChar, Prefix, Equal };

// The name must be written in lower case, because it is compared exactly with a lowered copy of
// the detected name.
struct SupportedRow {
  TSupportedDistribution entry;
  const char* name;
  ReleaseTest test;
  const char* value;
};

// Univention 5.0 is recognised by a release beginning with "10", as the
// product has always done; "5.0-x" releases are not listed.
constexpr std::array<SupportedRow, 25> SupportedTable{{
    {TSupportedDistribution::AlmaLinux_8, "almalinux", ReleaseTest::FirstChar, "8"},
    {TSupportedDistribution::AlmaLinux_9, "almalinux", ReleaseTest::FirstChar, "9"},
    {TSupportedDistribution::Debian_10, "debian", ReleaseTest::Prefix, "10"},
    {TSupportedDistribution::Debian_11, "debian", ReleaseTest::Prefix, "11"},
    {TSupportedDistribution::Debian_12, "debian", ReleaseTest::Prefix, "12"},
    {TSupportedDistribution::openSUSE_15_4, "opensuse", ReleaseTest::Equal, "15.4"},
    {TSupportedDistribution::openSUSE_15_5, "opensuse", ReleaseTest::Equal, "15.5"},
    {TSupportedDistribution::openSUSE_15_6, "opensuse", ReleaseTest::Equal, "15.6"},
    {TSupportedDistribution::OracleServer_8, "oracleserver", ReleaseTest::FirstChar, "8"},
    {TSupportedDistribution::OL_9, "ol", ReleaseTest::FirstChar, "9"},
    {TSupportedDistribution::RedHatEnterprise_8, "redhatenterprise", ReleaseTest::FirstChar, "8"},
    {TSupportedDistribution::RHEL_9, "rhel", ReleaseTest::FirstChar, "9"},
    {TSupportedDistribution::Rocky_8, "rocky", ReleaseTest::FirstChar, "8"},
    {TSupportedDistribution::Rocky_9, "rocky", ReleaseTest::FirstChar, "9"},
    {TSupportedDistribution::SUSE_15_1, "suse", ReleaseTest::Equal, "15.1"},
    {TSupportedDistribution::SUSE_15_2, "suse", ReleaseTest::Equal, "15.2"},
    {TSupportedDistribution::SUSE_15_3, "suse", ReleaseTest::Equal, "15.3"},
    {TSupportedDistribution::SUSE_15_4, "suse", ReleaseTest::Equal, "15.4"},
    {TSupportedDistribution::SUSE_15_5, "suse", ReleaseTest::Equal, "15.5"},
    {TSupportedDistribution::Univention_4_4, "univention", ReleaseTest::Prefix, "4.4"},
    {TSupportedDistribution::Univention_5_0, "univention", ReleaseTest::Prefix, "10"},
    {TSupportedDistribution::Ubuntu_18_04, "ubuntu", ReleaseTest::Equal, "18.04"},
    {TSupportedDistribution::Ubuntu_20_04, "ubuntu", ReleaseTest::Equal, "20.04"},
    {TSupportedDistribution::Ubuntu_22_04, "ubuntu", ReleaseTest::Equal, "22.04"},
    {TSupportedDistribution::Ubuntu_24_04, "ubuntu", ReleaseTest::Equal, "24.04"},
}};

bool PassesReleaseTest(const SupportedRow& row, const std::string& release) {
  const std::string value = row.value;
  switch (row.test) {
    case ReleaseTest::FirstChar:
      // The emptiness test comes first so that an unknown release fails the row instead of
      // matching on a terminator.
      return !release.empty() && release[0] == value[0];
    case ReleaseTest::Prefix:
      // A release shorter than the value is harmless: "1" against "10" compares as different, and
      // position 0 is valid even in an empty string.
      return release.compare(0, value.size(), value) == 0;
    case ReleaseTest::Equal:
      return release == value;
  }
  // Reached only if a row holds a value outside the three enumerators.
  return false;
}

// Rows are chosen by lower-case name alone; the release plays no part. Each command ends in a
// blank, so text appended to it starts a new word.
struct PackageManagerRow {
  const char* name;
  const char* command;
};

constexpr std::array<PackageManagerRow, 9> PackageManagerTable{{
    {"almalinux", "yum -y "},
    {"redhatenterprise", "yum -y "},
    {"rhel", "yum -y "},
    {"rocky", "yum -y "},
    {"debian", "apt --assume-yes "},
    {"ubuntu", "apt --assume-yes "},
    {"univention", "apt --assume-yes "},
    {"opensuse", "zypper --non-interactive "},
    {"suse", "zypper --non-interactive "},
}};

// The label carries its own "=", so label plus command output forms a "key=value" line that
// ReleaseInfoValue can search.
struct UnameRow {
  const char* label;
  const char* commandLine;
};

constexpr std::array<UnameRow, 8> UnameTable{{
    {"kernel name=", "uname -s"},
    {"node name=", "uname -n"},
    {"kernel release=", "uname -r"},
    {"kernel version=", "uname -v"},
    {"machine=", "uname -m"},
    {"processor=", "uname -p"},
    {"hardware platform=", "uname -i"},
    {"operating system=", "uname -o"},
}};

}  // namespace

// ---------------------------------------------------------------------------
// Supported distributions

TSupportedDistribution IdentifySupportedDistribution(const std::string& name, const std::string& release) {
  // The whole name has to match, not just its beginning, and the first row that passes both tests
  // wins. "Ubuntu" with "22.04" gives Ubuntu_22_04, while "Ubuntu" with "22.10" passes no row and
  // gives Other.
  const std::string lowered = LowerAscii(name);
  for (const SupportedRow& row : SupportedTable) {
    if (lowered == row.name && PassesReleaseTest(row, release)) return row.entry;
  }
  return TSupportedDistribution::Other;
}

// This text is not derived from SupportedTable, so a row added or removed there needs the same
// change here.
const std::string SupportedDistributionsText =
    "AlmaLinux 8, AlmaLinux 9,\n"
    "Debian 10, Debian 11, Debian 12,\n"
    "openSUSE 15.4, openSUSE 15.5, openSUSE 15.6,\n"
    "OracleServer 8, OL 9, RedHatEnterprise 8, RHEL 9, Rocky 8, Rocky 9,\n"
    "SUSE 15.1, SUSE 15.2, SUSE 15.3, SUSE 15.4, SUSE 15.5,\n"
    "Ubuntu 18.04, Ubuntu 20.04, Ubuntu 22.04, Ubuntu 24.04,\n"
    "Univention 4.4, Univention 5.0";

// ---------------------------------------------------------------------------
// TDistributionInfo

TDistributionInfo::TDistributionInfo(const std::string& name, const std::string& release) {
  SetDistribution(name, release);
}

void TDistributionInfo::SetDistribution(const std::string& name, const std::string& release) {
  // Name and release are stored as given, before the support check, so they describe the new
  // system even when it turns out to be Other.
  DistributionName = name;
  DistributionRelease = release;
  LogIfOpen(name + " " + release, 1);
  SupportedDistribution = IdentifySupportedDistribution(name, release);
  if (SupportedDistribution == TSupportedDistribution::Other) return;  // keeps the earlier command
  const std::string lowered = LowerAscii(name);
  // Clearing first matters when an object is reused: going from Debian 12 to OL 9 would otherwise
  // leave the apt command in place.
  PackageManagerCommand.clear();  // oracleserver and ol have none
  for (const PackageManagerRow& row : PackageManagerTable) {
    if (lowered == row.name) {
      PackageManagerCommand = row.command;
      break;
    }
  }
}

// ---------------------------------------------------------------------------
// Text splitting

void SplitText(const std::string& text, const std::string& separator, std::vector<std::string>& list) {
  // An empty separator would be found at the same position for ever, so the text is added as a
  // single piece.
  if (separator.empty()) {
    list.push_back(text);
    return;
  }
  // Pieces are appended to whatever the list already holds. N separators give N+1 pieces: "a\nb\n"
  // split at "\n" adds "a", "b" and an empty string, and an empty text adds one empty string.
  size_t start = 0;
  while (true) {
    const size_t found = text.find(separator, start);
    if (found == std::string::npos) {
      list.push_back(text.substr(start));
      return;
    }
    list.push_back(text.substr(start, found - start));
    start = found + separator.size();
  }
}

bool DivideAtFirst(const std::string& separator, const std::string& text, std::string& head, std::string& tail) {
  const size_t found = separator.empty() ? std::string::npos : LowerAscii(text).find(LowerAscii(separator));
  if (found == std::string::npos) {
    head = text;
    tail.clear();
    return false;
  }
  // Copy first: head or tail may be the very object passed as text.
  const std::string whole = text;  // NOLINT(performance-unnecessary-copy-initialization): the copy is the point
  head = whole.substr(0, found);
  tail = whole.substr(found + separator.size());
  return true;
}

// ---------------------------------------------------------------------------
// Release information

std::string ReleaseInfoValue(const std::vector<std::string>& list, const std::string& key) {
  return ValueOfKey(list, key);
}

// On failure the list is left untouched, which lets getLinuxReleaseInfo fall back to the release
// file with the same list.
bool ReadLsbRelease(std::vector<std::string>& list) {
  std::string output;
  if (!RunProgramCapture("lsb_release", {"--all"}, output, true)) {
    // Output captured from a failed command is logged as the reason; the guess stands in only when
    // there is none.
    if (output.empty()) output = "Probably lsb_release does not exist on the system.";
    LogIfOpen("Command \"lsb_release\" does not work: " + output, 6);
    return false;
  }
  AppendLsbReleaseInfo(output, list);
  return true;
}

void AppendLsbReleaseInfo(const std::string& output, std::vector<std::string>& list) {
  const TLogIndent indent(6);
  LogOutputBlockHeader();
  std::vector<std::string> pieces;
  SplitText(output, "\n", pieces);
  for (const std::string& piece : pieces) {
    LogIfOpen(piece, 8);
    std::string key;
    std::string rest;
    // Lines without a colon are logged but add no entry; this also drops the empty piece after a
    // final line break.
    if (!DivideAtFirst(":", piece, key, rest)) continue;
    std::string value;
    std::string dropped;
    // The value ends at a second colon: "Description: A: B" becomes "Description=A". Without one,
    // DivideAtFirst puts all of the rest into the value, so its result can be ignored.
    DivideAtFirst(":", rest, value, dropped);
    list.push_back(key + "=" + TrimBlanks(value));
  }
}

void ReadReleaseText(const std::string& contents, const std::vector<std::string>& keyMap,
                     std::vector<std::string>& list) {
  const std::vector<std::string> fileLines = SplitOutputLines(contents);
  for (const std::string& entry : keyMap) {
    std::string outputKey;
    std::string fileKey;
    DivideAtFirst("=", entry, outputKey, fileKey);
    list.push_back(outputKey + "=" + RemoveDoubleQuotes(ValueOfKey(fileLines, fileKey)));
  }
}

bool ReadReleaseFile(const std::string& path, const std::vector<std::string>& keyMap, std::vector<std::string>& list) {
  struct stat info {};
  // A directory is not a file: it counts as missing.
  if (stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
    LogIfOpen("\"" + path + "\" does not exists", 6);
    return false;
  }
  LogIfOpen("Reading release info from \"" + path + "\"", 6);
  std::ifstream in;
  // Only a regular file is opened: a FIFO or a device could block or never
  // end.
  if (S_ISREG(info.st_mode)) in.open(path, std::ios::binary);
  if (!in.is_open()) {
    LogIfOpen("Error: could not read \"" + path + "\"", 3);
    return false;
  }
  const std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ReadReleaseText(contents, keyMap, list);

  const TLogIndent indent(6);
  LogOutputBlockHeader();
  for (const std::string& line : list) LogIfOpen(line, 8);
  return true;
}

std::vector<std::string> getLinuxReleaseInfo() {
  std::vector<std::string> list;
  // The command's success alone decides: once it succeeds, the release file is not consulted,
  // whatever the output contained.
  if (ReadLsbRelease(list)) return list;
  // The output keys are the names lsb_release prints, so lookups such as "Distributor ID" work
  // with either source.
  const std::vector<std::string> keyMap = {
      "Distributor ID=ID",
      "Description=PRETTY_NAME",
      "Release=VERSION_ID",
      "Codename=VERSION_CODENAME",
  };
  if (!ReadReleaseFile(HostPaths().OsReleasePath, keyMap, list)) {
    LogIfOpen("Error (getLinuxReleaseInfo): Could not get release info.", 3);
    list.clear();
  }
  return list;
}

std::vector<std::string> GetSystemInfo() {
  // Release lines come first and the uname facts follow even when no release info was found, so
  // the list then holds just those eight lines.
  std::vector<std::string> list = getLinuxReleaseInfo();
  for (const UnameRow& row : UnameTable) {
    list.push_back(std::string(row.label) + TrimBlanks(GetCommandOutput(row.commandLine)));
  }
  return list;
}

std::vector<TAheadCommand> SystemInfoCommands() {
  std::vector<TAheadCommand> commands{{"lsb_release", {"--all"}}};
  for (const UnameRow& row : UnameTable) {
    std::vector<std::string> words = SplitCommandLine(row.commandLine);
    commands.push_back({words.front(), {words.begin() + 1, words.end()}});
  }
  return commands;
}

std::vector<TAheadCommand> DetectionCommands() {
  std::vector<TAheadCommand> commands = SystemInfoCommands();
  const std::vector<TAheadCommand> again = commands;
  commands.insert(commands.end(), again.begin(), again.end());
  return commands;
}

// Nothing is cached: each call of this getter or the next repeats the whole inspection, with its
// child processes and log entries. The result is empty when no release source could be read.
std::string GetDistributionName() { return ReleaseInfoValue(GetSystemInfo(), "Distributor ID"); }

std::string GetDistributionRelease() { return ReleaseInfoValue(GetSystemInfo(), "Release"); }
