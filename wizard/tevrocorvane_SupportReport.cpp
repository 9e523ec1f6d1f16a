/*
 * Builds the support report of a recorded run and writes it as a gzip-compressed tar.
 * WriteSupportReport drives it all: ReportFiles gathers the texts, TarArchive packs them, gzip
 * compresses the bytes, and they reach the disk last. Masking needs the full list of secrets
 * before the first text is stored, so properties.conf is read ahead of everything else and its
 * passwords join the caller's. ReportSecrets extends that list with the encoded forms from
 * SecretForms. A file that cannot be read seldom stops the report; the reason is usually noted in
 * README.txt, which is therefore composed last.
 */
#include "tevrocorvane_SupportReport.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>

#include "TevroLinuxInstaller_FileDescriptor.h"
#include "TevroLinuxInstaller_RunCommand.h"
#include "tvRunCommandElevated.h"
#include "tvlog.h"

namespace {

// Written without a trailing slash; TarArchive adds the slash itself when it builds the entry
// names.
const std::string ReportDirectory = "tevro-corvane-report";

/// The last `limit` bytes of the regular file at `path` (nothing that is not
/// a regular file is opened for reading: a FIFO would wait for ever).
bool ReadTail(const std::string& path, size_t limit, std::string& content, std::string& error) {
  // Cleared first, so a file that cannot be opened leaves an empty text and not what the caller's
  // string held before.
  content.clear();
  TFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.Open()) {
    error = std::strerror(errno);
    return false;
  }
  // The check is made on the open descriptor and not on the path, so what is checked is also what
  // is read.
  struct stat info {};
  if (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    error = "not a regular file";
    return false;
  }
  const off_t size = info.st_size;
  // A file of 10 MiB with a limit of 8 MiB is read from byte 2 MiB on; one no larger than the
  // limit is read from its start.
  const off_t from = size > static_cast<off_t>(limit) ? size - static_cast<off_t>(limit) : 0;
  if (lseek(fd.Get(), from, SEEK_SET) < 0) {
    error = std::strerror(errno);
    return false;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
    // A log may still grow while it is read, so the end of the file alone would not bound the
    // loop. The last read can carry the text past `limit`, by less than one buffer.
    if (content.size() >= limit) break;
  }
  return true;
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is returned.
std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

/// `secret`'s base64 characters that its own bytes fix, when it starts
/// `offset` bytes into a group of three.
std::string Base64Core(const std::string& secret, int offset, const char* alphabet) {
  std::string bits;
  for (int i = 0; i < offset; ++i) bits += "00000000";
  for (const unsigned char c : secret)
    for (int bit = 7; bit >= 0; --bit) bits += ((c >> bit) & 1) != 0 ? '1' : '0';
  const size_t first = static_cast<size_t>(offset) * 8;
  const size_t last = bits.size();
  std::string core;
  // The bound drops a last group that the following text would complete; the test below drops
  // groups that begin in the padding, since their characters depend on the bytes before the
  // secret.
  for (size_t at = 0; at + 6 <= last; at += 6) {
    if (at < first) continue;
    int value = 0;
    for (size_t bit = 0; bit < 6; ++bit) value = value * 2 + (bits[at + bit] == '1' ? 1 : 0);
    core += alphabet[value];
  }
  return core;
}

// With "a b/" this gives "a%20b%2F", or with both flags set "a+b%2f". A plus sign in the secret
// itself becomes %2B, so it is not confused with a blank.
std::string UrlEncoded(const std::string& secret, bool lowerHex, bool plusForBlank) {
  static const char upper[] = "0123456789ABCDEF";
  static const char lower[] = "0123456789abcdef";
  const char* hex = lowerHex ? lower : upper;
  std::string text;
  // Taken as unsigned char: a byte above 127 in a signed char would make the index `c >> 4`
  // negative.
  for (const unsigned char c : secret) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      text += static_cast<char>(c);
    } else if (c == ' ' && plusForBlank) {
      text += '+';
    } else {
      text += '%';
      text += hex[c >> 4];
      text += hex[c & 15];
    }
  }
  return text;
}

// The table is indexed by the enum's value, so its order and length must follow TStepState; a
// state added or moved there needs the same change here.
std::string StateText(TStepState state) {
  static const char* const names[] = {"pending", "running", "done", "failed", "skipped"};
  return names[static_cast<int>(state)];
}

// A user without an entry in the password database is named by the number of the effective uid.
std::string UserName() {
  const passwd* entry = getpwuid(geteuid());
  return entry != nullptr && entry->pw_name != nullptr ? entry->pw_name : std::to_string(geteuid());
}

// Gives width - 1 digits with leading zeros and leaves the field's last byte to the header's own
// NUL: 0600 in a field of 8 becomes "0000600".
std::string OctalField(uint64_t value, size_t width) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*llo", static_cast<int>(width - 1), static_cast<unsigned long long>(value));
  return text;
}

// Replaces as many bytes as it writes, which keeps the header at 512 bytes; a value longer than
// its field is cut to the field's width.
void PutField(std::string& header, size_t at, size_t width, const std::string& value) {
  header.replace(at, std::min(value.size(), width), value.substr(0, width));
}

}  // namespace

const std::vector<std::string>& PasswordPropertyKeys() {
  static const std::vector<std::string> keys = {"tevro_admin_user_password", "ucs_master_admin_password"};
  return keys;
}

std::vector<std::string> PropertySecrets(const std::string& properties) {
  std::vector<std::string> secrets;
  for (const std::string& line : SplitOutputLines(properties)) {
    const size_t equals = line.find('=');
    // The line is split at its first equals sign, so a password may contain others: "key=a=b"
    // gives "a=b". Empty values are left out, as there is nothing to mask.
    if (equals == std::string::npos || equals + 1 == line.size()) continue;
    const std::string key = line.substr(0, equals);
    for (const std::string& password : PasswordPropertyKeys())
      if (key == password) secrets.push_back(line.substr(equals + 1));
  }
  return secrets;
}

// The last line of the key wins, even when its value is empty. The equals sign must follow the key
// directly, so a longer key that begins with `key` does not match.
std::string PropertyValue(const std::string& text, const std::string& key) {
  std::string value;
  for (const std::string& line : SplitOutputLines(text))
    if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '=')
      value = line.substr(key.size() + 1);
  return value;
}

std::vector<std::string> SecretForms(const std::string& secret) {
  static const char standard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  static const char urlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::vector<std::string> forms;
  // Short forms are dropped because they would mask ordinary text by chance. A three-byte secret
  // keeps its base64 form at offset 0 (4 characters) but not those at offsets 1 and 2 (3
  // characters each).
  const auto add = [&](const std::string& form) {
    if (form.size() >= MinimumSecretFormLength && form != secret &&
        std::find(forms.begin(), forms.end(), form) == forms.end())
      forms.push_back(form);
  };
  if (secret.empty()) return forms;
  // A secret of unreserved characters alone comes out of all four variants unchanged, and `add`
  // then keeps none of them.
  for (const bool lowerHex : {false, true})
    for (const bool plus : {false, true}) add(UrlEncoded(secret, lowerHex, plus));
  for (int offset = 0; offset < 3; ++offset) {
    add(Base64Core(secret, offset, standard));
    add(Base64Core(secret, offset, urlSafe));
  }
  return forms;
}

std::vector<std::string> ReportSecrets(const std::vector<std::string>& secrets) {
  std::vector<std::string> all;
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    all.push_back(secret);
    for (const std::string& form : SecretForms(secret)) all.push_back(form);
  }
  // Longest first, because a secret can be part of another: were "pass" masked before "password1",
  // the rest "word1" would stay readable.
  std::sort(all.begin(), all.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}

std::string MaskedProperties(const std::string& properties, const std::vector<std::string>& secrets) {
  // The text's own passwords are added here too, so the result does not depend on the caller
  // having extracted them.
  std::vector<std::string> known = secrets;
  for (const std::string& secret : PropertySecrets(properties)) known.push_back(secret);
  const std::vector<std::string> masked = ReportSecrets(known);
  std::string text;
  size_t start = 0;
  while (start < properties.size()) {
    size_t end = properties.find('\n', start);
    // Remembers whether the line had a break, so that a last line without one gets none in the
    // result.
    const bool lineEnd = end != std::string::npos;
    if (!lineEnd) end = properties.size();
    std::string line = properties.substr(start, end - start);
    const size_t equals = line.find('=');
    const std::string key = equals == std::string::npos ? std::string() : line.substr(0, equals);
    const bool password =
        equals != std::string::npos &&
        std::find(PasswordPropertyKeys().begin(), PasswordPropertyKeys().end(), key) != PasswordPropertyKeys().end();
    // A password's value goes whole; the key, as every other text, keeps no
    // secret readable either (a short password may be part of it).
    line = password && equals + 1 < line.size() ? MaskSecrets(key, masked) + "=***(confidential)***"
                                                : MaskSecrets(line, masked);
    text += line;
    if (lineEnd) text += '\n';
    start = end + 1;
  }
  return text;
}

std::vector<TReportFile> ReportFiles(const TReportInput& input) {
  const TRunRecord& run = input.Run;
  std::vector<std::string> unread;
  std::vector<TReportFile> files;

  std::string properties;
  std::string error;
  const std::string propertiesPath = run.ScriptDirectory + "properties.conf";
  // ScriptDirectory must end with a slash, as the file name is appended directly. When it is empty
  // the read is not tried at all, and the reason given is that no script ran.
  if (run.ScriptDirectory.empty() || !ReadTail(propertiesPath, ReportFileLimit, properties, error))
    unread.push_back("setup/properties.conf: " + (run.ScriptDirectory.empty() ? "no setup script ran" : error));
  std::vector<std::string> secrets = input.Secrets;
  for (const std::string& secret : PropertySecrets(properties)) secrets.push_back(secret);
  const std::vector<std::string> masked = ReportSecrets(secrets);
  // Text added through here is masked with the complete list, so `masked` has to be finished
  // before the first call.
  const auto add = [&](const std::string& name, const std::string& content) {
    files.push_back({name, MaskSecrets(content, masked)});
  };

  // What the run was, and on what.
  utsname system{};
  uname(&system);
  char host[256] = {};
  // One byte less than the buffer is offered, so the zeroed last byte ends the text even when a
  // long name is cut.
  gethostname(host, sizeof host - 1);
  std::ostringstream facts;
  // StoppedBy counts from 0, the user's Stop, so the verdict tests >= 0. Retry describes the next
  // attempt, hence the number printed is one lower: a stored 2 means that attempt 1 is reported.
  facts << input.Version << "\n"
        << "report made: " <<
      [] {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
        return std::string(text);
      }()
        << "\n"
        << "run ended: " << run.Time << "\n"
        << "verdict: "
        << (run.Succeeded        ? "success"
            : run.StoppedBy >= 0 ? "stopped"
                                 : "failed")
        << "\n"
        << "attempt: " << (run.Retry.Attempt - 1) << "\n"
        << "product: " << run.Product << "\n"
        << "distribution: " << run.Distribution << "\n"
        << "kernel: " << system.sysname << " " << system.release << " " << system.version << "\n"
        << "architecture: " << system.machine << "\n"
        << "host name: " << host << "\n"
        << "report made by: " << UserName() << " (uid " << geteuid() << ")\n"
        << "elevation: " << (run.UseSudo ? "sudo" : "root") << "\n"
        << "run without a window: " << (run.AnswersFile.empty() ? "no (the wizard)" : "yes, " + run.AnswersFile) << "\n"
        << "run directory: " << run.RunDirectory << "\n"
        << "setup package of the last script pass: " << run.ScriptDirectory << "\n";
  add("facts.txt", facts.str());

  std::ostringstream steps;
  for (const TStepRow& row : run.Steps) {
    char seconds[32];
    // A negative time is shown as "0.0 s".
    std::snprintf(seconds, sizeof seconds, "%.1f s", row.Seconds < 0 ? 0.0 : row.Seconds);
    steps << StepName(row.Step) << " | " << StateText(row.State) << " | " << seconds << " | " << row.Detail;
    for (const std::string& note : row.Notes) steps << " | " << note;
    steps << "\n";
  }
  if (run.Steps.empty()) steps << "No step of the run is known.\n";
  add("steps.txt", steps.str());

  std::string preflight;
  for (const std::string& line : run.Preflight) preflight += line + "\n";
  add("preflight.txt", preflight.empty() ? "The checks before the installation did not run.\n" : preflight);

  // Either path may be empty in the record and is then passed over without a note; a named log
  // that cannot be read is listed with its reason.
  for (const std::string& log : {run.ProgramLog, run.PartLog}) {
    if (log.empty()) continue;
    std::string content;
    if (ReadTail(log, ReportFileLimit, content, error))
      add("logs/" + BaseName(log), content);
    else
      unread.push_back("logs/" + BaseName(log) + ": " + error);
  }
  std::string missing;
  for (const std::string& key : input.MissingPasswords) missing += (missing.empty() ? "" : ", ") + key;
  const std::string leftOut = "left out: the run's " + missing +
                              " was not given, and only it could be masked here (give it as to "
                              "--answers)";
  if (!run.ScriptLog.empty() && !missing.empty()) {
    unread.push_back("logs/" + BaseName(run.ScriptLog) + ": " + leftOut);
  } else if (!run.ScriptLog.empty()) {
    std::string content;
    // Root's reader is tried only after the plain read failed. It returns no reason of its own, so
    // when both fail the note carries the error of the plain read.
    if (ReadTail(run.ScriptLog, ReportFileLimit, content, error) ||
        (input.ReadAsRoot && input.ReadAsRoot(run.ScriptLog, ReportFileLimit, content)))
      add("logs/" + BaseName(run.ScriptLog), content);
    else
      unread.push_back("logs/" + BaseName(run.ScriptLog) + ": " + error);
  }

  // Added even when passwords are missing, unlike the script's log and result.conf: its password
  // lines are recognised by key, and their values are themselves among the secrets. It is pushed
  // directly because MaskedProperties has already masked it.
  if (!properties.empty()) files.push_back({"setup/properties.conf", MaskedProperties(properties, secrets)});
  std::string result;
  if (!run.ScriptDirectory.empty() && !missing.empty())
    unread.push_back("setup/result.conf: " + leftOut);
  else if (!run.ScriptDirectory.empty() && ReadTail(run.ScriptDirectory + "result.conf", 4096, result, error))
    add("setup/result.conf", result);

  std::ostringstream readme;
  readme << "Support report of tevro-corvane: what a run did, for whoever helps.\n\n"
         << "facts.txt         the program's version, the distribution, the kernel, the architecture,\n"
         << "                  the host name, who made the report, the verdict and the places of the run\n"
         << "steps.txt         every step of the run: outcome, time, what it worked on, its notes\n"
         << "preflight.txt     the checks before the installation and their results\n"
         << "logs/             the wizard's log, the run's part file, the setup script's log\n"
         << "setup/            properties.conf and result.conf of the last setup script pass\n\n"
         << "Every password the run knew (its answers' and the sudo or root password), and the\n"
         << "forms programs encode them in (URL and base64), is replaced by ***(confidential)***\n"
         << "in every file; in properties.conf every password value is. No host key and no\n"
         << "environment is included.\n";
  // Composed once every read has been tried, so the list of absent files is complete; the result
  // is then put in front of the others.
  if (!unread.empty()) {
    readme << "\nNot included:\n";
    for (const std::string& line : unread) readme << "  " << line << "\n";
  }
  files.insert(files.begin(), {"README.txt", MaskSecrets(readme.str(), masked)});
  return files;
}

std::string TarArchive(const std::string& directory, const std::vector<TReportFile>& files) {
  const std::time_t now = std::time(nullptr);
  std::string archive;
  // A null `content` makes a directory entry (type '5', mode 0700, size 0, no data); otherwise a
  // file entry with mode 0600 is followed by its bytes.
  const auto entry = [&](const std::string& name, const std::string* content) {
    std::string header(512, '\0');
    PutField(header, 0, 100, name);
    PutField(header, 100, 8, OctalField(content == nullptr ? 0700 : 0600, 8));
    PutField(header, 108, 8, OctalField(0, 8));
    PutField(header, 116, 8, OctalField(0, 8));
    PutField(header, 124, 12, OctalField(content == nullptr ? 0 : content->size(), 12));
    PutField(header, 136, 12, OctalField(static_cast<uint64_t>(now), 12));
    header[156] = content == nullptr ? '5' : '0';
    // The explicit length keeps the closing NUL, which a plain literal would lose on its way into
    // a std::string.
    PutField(header, 257, 6, std::string("ustar\0", 6));
    PutField(header, 263, 2, "00");
    // The checksum counts its own field as blanks.
    header.replace(148, 8, std::string(8, ' '));
    unsigned sum = 0;
    // Summed as unsigned bytes, so that a non-ASCII file name gives the checksum readers expect.
    for (const unsigned char c : header) sum += c;
    // Six digits and a NUL fill seven bytes; the eighth stays one of the blanks put there for the
    // sum.
    PutField(header, 148, 8, OctalField(sum, 7) + std::string(1, '\0'));
    archive += header;
    if (content == nullptr) return;
    archive += *content;
    // Data is padded to whole blocks: 600 bytes get 424 zeros, while 512 get none thanks to the
    // outer modulo.
    archive.append((512 - content->size() % 512) % 512, '\0');
  };
  entry(directory + "/", nullptr);
  std::vector<std::string> made;
  for (const TReportFile& file : files) {
    const size_t slash = file.Name.rfind('/');
    if (slash != std::string::npos) {
      const std::string parent = directory + "/" + file.Name.substr(0, slash) + "/";
      // Each parent is written once, ahead of its first file. Only the direct parent is made,
      // which is enough for names with a single slash such as "logs/..." and "setup/...".
      if (std::find(made.begin(), made.end(), parent) == made.end()) {
        made.push_back(parent);
        entry(parent, nullptr);
      }
    }
    entry(directory + "/" + file.Name, &file.Content);
  }
  // Two blocks of zeros mark the end of a tar archive.
  archive.append(1024, '\0');
  return archive;
}

bool WriteSupportReport(const TReportInput& input, const std::string& path, std::string& error) {
  const std::string tar = TarArchive(ReportDirectory, ReportFiles(input));
  TChildOptions options;
  options.Input.Text = tar;
  // gzip's messages must not be mixed into its standard output, which here is the compressed
  // report itself.
  options.MergeErrorOutput = false;
  const TChildResult gzip = RunChild("gzip", {"-c", "-n", "-9"}, options);
  // Compression is finished before `path` is opened, so a missing or failing gzip leaves an
  // earlier report untouched.
  if (!gzip.ExitedZero()) {
    error = "gzip failed: " + ExplainChildResult(gzip);
    return false;
  }
  // Private from the start, never through a link; an earlier file of the
  // user's there is replaced whole.
  TFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
  if (!fd.Open()) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  // The file is opened without O_TRUNC, so something that is not a regular file of this user is
  // turned down here before its content is changed.
  if (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
    error = path + " is not a file of this user's own";
    return false;
  }
  // The mode given to open counts only for a file it creates; an earlier file gets 0600 here,
  // before any of the report is in it.
  if (fchmod(fd.Get(), 0600) != 0 || ftruncate(fd.Get(), 0) != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  size_t written = 0;
  while (written < gzip.Output.size()) {
    // write may take fewer bytes than offered, so each turn goes on from what has been written so
    // far.
    const ssize_t n = write(fd.Get(), gzip.Output.data() + written, gzip.Output.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = "cannot write " + path + ": " + std::strerror(errno);
      return false;
    }
    written += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result decides whether the
  // report counts as written.
  if (close(fd.Release()) != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  LogIfOpen("Support report written: " + path, 1);
  return true;
}
