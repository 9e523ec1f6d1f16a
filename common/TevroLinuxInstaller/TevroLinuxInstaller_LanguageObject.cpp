#include "TevroLinuxInstaller_LanguageObject.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "TevroLinuxInstaller_PoReader.h"
#include "TevroLinuxInstaller_ResourceStrings.h"
#include "tvlog.h"

TLanguageObject* LanguageObject = nullptr;

namespace {

enum class TTrust { Trusted, Missing, Untrusted };

struct TPathCheck {
  TTrust Trust = TTrust::Missing;
  mode_t Mode = 0;      ///< of the final component (Trusted only)
  std::string Problem;  ///< what makes it untrusted
};

std::vector<std::string> PathComponents(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

std::string CurrentDirectory() {
  std::vector<char> buffer(PATH_MAX);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

/// Follows `path` component by component from "/", symbolic links included,
/// and checks every directory on the way and the final component: each must
/// belong to root or to this process's user. The final component (the
/// locale directory or a translation file) must not be writable by group or
/// others; a directory on the way may only be when it has the sticky bit,
/// like /tmp, where nobody can rename or remove an entry of another user (and
/// the next entry is checked for its owner in turn). So nobody but root and
/// the user can change what is read.
TPathCheck CheckTrustedPath(const std::string& path) {
  TPathCheck check;
  auto untrusted = [&check](const std::string& problem) {
    check.Trust = TTrust::Untrusted;
    check.Problem = problem;
    return check;
  };
  // Checks the entry `name` (already looked up); true to go on below it.
  auto verify = [&](const std::string& name, const struct stat& info, bool last) -> bool {
    if (info.st_uid != 0 && info.st_uid != geteuid()) {
      untrusted(name + " belongs to another user (uid " + std::to_string(info.st_uid) + ")");
      return false;
    }
    if (!last && !S_ISDIR(info.st_mode)) return false;  // nothing below it: missing
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (last || (info.st_mode & S_ISVTX) == 0)) {
      untrusted(name + " is writable by group or others");
      return false;
    }
    if (last) {
      check.Trust = TTrust::Trusted;
      check.Mode = info.st_mode;
    }
    return !last;
  };
  auto look = [&](const std::string& name, struct stat& info) -> bool {
    if (lstat(name.c_str(), &info) == 0) return true;
    if (errno != ENOENT && errno != ENOTDIR) untrusted(name + " cannot be checked: " + std::strerror(errno));
    return false;
  };

  const std::string absolute = !path.empty() && path.front() == '/' ? path : CurrentDirectory() + "/" + path;
  std::deque<std::string> pending;
  for (auto& part : PathComponents(absolute)) pending.push_back(std::move(part));
  std::string current = "/";
  struct stat info {};
  if (!look(current, info) || !verify(current, info, pending.empty())) return check;
  int links = 0;
  while (!pending.empty()) {
    const std::string name = pending.front();
    pending.pop_front();
    if (name == "." || name == "..") {
      // `current` holds no link, so its parent is plain text; it was
      // checked on the way down.
      if (name == "..") current = current.substr(0, std::max<size_t>(current.rfind('/'), 1));
      if (pending.empty() && look(current, info)) verify(current, info, true);
      continue;
    }
    const std::string next = current == "/" ? "/" + name : current + "/" + name;
    if (!look(next, info)) return check;
    if (S_ISLNK(info.st_mode)) {
      // The link lies in a checked directory; it must belong to root or the
      // user as well (in a sticky directory anybody may place one).
      if (info.st_uid != 0 && info.st_uid != geteuid())
        return untrusted(next + " belongs to another user (uid " + std::to_string(info.st_uid) + ")");
      if (++links > 40) return untrusted(next + ": too many symbolic links");
      std::vector<char> target(PATH_MAX + 1);
      const ssize_t n = readlink(next.c_str(), target.data(), target.size() - 1);
      if (n < 0) return untrusted(next + " cannot be read: " + std::strerror(errno));
      const std::string text(target.data(), static_cast<size_t>(n));
      const auto parts = PathComponents(text);
      pending.insert(pending.begin(), parts.begin(), parts.end());
      if (!text.empty() && text.front() == '/') current = "/";
      if (pending.empty() && look(current, info)) verify(current, info, true);
      continue;
    }
    if (!verify(next, info, pending.empty())) return check;
    current = next;
  }
  return check;
}

void ApplyFile(TResourceCatalogue& catalogue, const std::string& path) {
  TPoFile file;
  const bool read = ReadPoFile(path, file);
  if (!read && file.Entries.empty()) {
    LogIfOpen("Error in translations file \"" + path + "\": " + DescribePoError(file) + "; the texts of " +
                  catalogue.Name + " stay unchanged",
              3);
    return;
  }
  std::string stoppedAt;
  if (ApplyTranslations(catalogue, file, &stoppedAt) && read) return;
  const std::string applied = stoppedAt.empty()
                                  ? "every string of " + catalogue.Name + " was found before the error"
                                  : "the texts of " + catalogue.Name + " from " + stoppedAt + " on stay unchanged";
  LogIfOpen("Error in translations file \"" + path + "\": " + DescribePoError(file) + "; " + applied, 3);
}

}  // namespace

TLanguageObject::TLanguageObject(const std::string& commonLocaleDir, const std::string& localeDir)
    : CommonLocaleDir(commonLocaleDir), LocaleDir(localeDir) {}

TLanguageObject::TPathKind TLanguageObject::KindOf(const std::string& directory, const std::string& path) {
  // The directory first: a missing file in a directory another user may
  // fill is reported as well.
  auto trusted = [this](const std::string& checked, mode_t& mode) {
    const TPathCheck check = CheckTrustedPath(checked);
    if (check.Trust == TTrust::Untrusted) {
      const std::string line = "Translations from \"" + checked + "\" skipped: " + check.Problem;
      if (reported_.insert(line).second) LogIfOpen(line, 3);
    }
    mode = check.Mode;
    return check.Trust == TTrust::Trusted;
  };
  mode_t mode = 0;
  if (!trusted(directory, mode) || !trusted(path, mode)) return TPathKind::Missing;
  return S_ISREG(mode) ? TPathKind::Regular : TPathKind::Other;
}

void TLanguageObject::LoadCatalogue(const std::string& catalogueName, const std::string& fileName) {
  TResourceCatalogue* catalogue = FindCatalogue(catalogueName);
  if (catalogue == nullptr) {
    LogIfOpen("Unknown resource-string catalogue \"" + catalogueName + "\"", 3);
    return;
  }
  const std::string first = CommonLocaleDir + fileName;
  const std::string second = LocaleDir + fileName;
  const TPathKind firstKind = KindOf(CommonLocaleDir, first);
  const TPathKind secondKind = KindOf(LocaleDir, second);
  if (firstKind == TPathKind::Regular) {
    ApplyFile(*catalogue, first);
  } else if (secondKind == TPathKind::Regular) {
    ApplyFile(*catalogue, second);
  } else {
    if (firstKind == TPathKind::Other || secondKind == TPathKind::Other) {
      // Something that is not a file stands in the way: a broken installation.
      const std::string& path = firstKind == TPathKind::Other ? first : second;
      LogIfOpen("Error in translations file \"" + path + "\": not a regular file; the texts of " + catalogue->Name +
                    " stay unchanged",
                3);
    }
    // No translation file in either place.
    LogIfOpen("Translations file \"" + second + "\" not found", 4);
  }
}

void TLanguageObject::LoadCatalogue(std::string_view catalogue) {
  LoadCatalogue(std::string(catalogue), TranslationFileName(catalogue));
}

std::string TLanguageObject::TranslationFileName(std::string_view catalogue) const {
  return std::string(TranslationFileBase(catalogue)) + "." + LanguageCode + ".po";
}

std::string PunctuationMark(const std::string& mark) {
  const bool french = LanguageObject != nullptr && LanguageObject->LanguageCode == "fr";
  if (french && (mark == ":" || mark == "!" || mark == "?" || mark == ";")) return "\u00a0" + mark;
  return mark;
}

std::string LanguageCodeFromEnvironment() {
  const char* lang = std::getenv("LANG");
  std::string code = lang == nullptr ? std::string() : std::string(lang).substr(0, 2);
  if (code == "de" || code == "en" || code == "es" || code == "fr") return code;
  return "en";
}
