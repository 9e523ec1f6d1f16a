// The language object: the current language code and loading of translation
// files from two locale directories.
#pragma once

#include <set>
#include <string>
#include <string_view>

class TLanguageObject {
public:
  TLanguageObject(const std::string& commonLocaleDir, const std::string& localeDir);

  /// Applies `fileName`, found first in CommonLocaleDir, else in LocaleDir, to
  /// the catalogue; neither: a level-4 "Translations file ... not found" line.
  /// A directory is used only when it, every directory above it and the file
  /// belong to root or this process's user and cannot be changed by anyone
  /// else; otherwise it counts as missing, with one level-3 line saying why.
  void LoadCatalogue(const std::string& catalogueName, const std::string& fileName);
  /// LoadCatalogue with the catalogue's translation file in the current
  /// language (TranslationFileName).
  void LoadCatalogue(std::string_view catalogue);
  /// The translation file of `catalogue` in the current language: its
  /// CatalogueFiles base + "." + LanguageCode + ".po" ("Welcome.de.po").
  std::string TranslationFileName(std::string_view catalogue) const;

  std::string CommonLocaleDir;  ///< first directory searched, ends in "/"
  std::string LocaleDir;        ///< second directory searched, ends in "/"
  std::string LanguageCode = "en";

private:
  enum class TPathKind { Missing, Regular, Other };
  /// The kind of `path` in `directory`; Missing also when either cannot be
  /// trusted (reported once per run and reason).
  TPathKind KindOf(const std::string& directory, const std::string& path);
  std::set<std::string> reported_;
};

/// Directories the program uses (relative to the program's directory).
inline constexpr const char* ProgramCommonLocaleDir = "../../../guikit/common/TevroLinuxInstaller/locale/";
inline constexpr const char* ProgramLocaleDir = "../locale/";

/// The program's single language object; created by the welcome page.
extern TLanguageObject* LanguageObject;

/// A punctuation mark the program appends to a translated text, written as
/// the current language writes it: French puts a no-break space before ":",
/// "!", "?" and ";" (other marks and languages: the mark alone).
std::string PunctuationMark(const std::string& mark);

/// Language code from LANG's first two characters: "de", "en", "es" or "fr"
/// exactly, else "en".
std::string LanguageCodeFromEnvironment();
