/*
 * Chooses a translation file for a resource-string catalogue and applies it. LoadCatalogue finds
 * the catalogue, has KindOf judge the file in both locale directories, and hands the chosen one to
 * ApplyFile. Failures are only logged; the caller gets no result. LanguageCode is read at each
 * call for the file name and the punctuation, so after a change of language the catalogues must be
 * loaded again.
 */
#include "TevroLinuxInstaller_LanguageObject.h"

#include <sys/stat.h>

#include <cstdlib>

#include "TevroLinuxInstaller_PoReader.h"
#include "TevroLinuxInstaller_ResourceStrings.h"
#include "TevroLinuxInstaller_TrustedPath.h"
#include "tvlog.h"

TLanguageObject* LanguageObject = nullptr;

namespace {

void ApplyFile(TResourceCatalogue& catalogue, const std::string& path) {
  TPoFile file;
  const bool read = ReadPoFile(path, file);
  // A file that broke off after some entries still has them applied below; only one that gave none
  // stops here.
  if (!read && file.Entries.empty()) {
    LogIfOpen("Error in translations file \"" + path + "\": " + DescribePoError(file) + "; the texts of " +
                  catalogue.Name + " stay unchanged",
              3);
    return;
  }
  std::string stoppedAt;
  // ApplyTranslations stands first in the condition so that it runs even after a failed read.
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
    const TTrustedPathCheck check = CheckTrustedPath(checked);
    if (check.Trust == TPathTrust::Untrusted) {
      const std::string line = "Translations from \"" + checked + "\" skipped: " + check.Problem;
      // insert tells whether the line is new, so a repeated load does not log the same path and
      // problem twice.
      if (reported_.insert(line).second) LogIfOpen(line, 3);
    }
    mode = check.Mode;
    return check.Trust == TPathTrust::Trusted;
  };
  mode_t mode = 0;
  // The path is not checked when the directory fails; otherwise the second call overwrites mode,
  // which then describes the path.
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
  // Both places are checked before the choice, so an untrusted LocaleDir is reported even when the
  // first file is used.
  const TPathKind firstKind = KindOf(CommonLocaleDir, first);
  const TPathKind secondKind = KindOf(LocaleDir, second);
  // A regular first file is final: when it cannot be parsed, the second is not tried.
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
  // "de_AT.UTF-8" gives "de"; an unset LANG, "C" or "DE" gives "en", as the comparison is
  // case-sensitive.
  std::string code = lang == nullptr ? std::string() : std::string(lang).substr(0, 2);
  if (code == "de" || code == "en" || code == "es" || code == "fr") return code;
  return "en";
}
