// The language object: the current language code and loading of translation
// files from two locale directories.
#pragma once

#include <string>

class TLanguageObject {
public:
  TLanguageObject(const std::string& commonLocaleDir, const std::string& localeDir);

  /// Applies `fileName`, found first in CommonLocaleDir, else in LocaleDir, to
  /// the catalogue; neither: a level-4 "Translations file ... not found" line.
  void LoadCatalogue(const std::string& catalogueName, const std::string& fileName);

  std::string CommonLocaleDir;  ///< first directory searched, ends in "/"
  std::string LocaleDir;        ///< second directory searched, ends in "/"
  std::string LanguageCode = "en";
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
