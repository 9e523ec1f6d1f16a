// Resource strings: every text shown to the user has an identifier, a
// default English text and a current text set by the last translation load.
// They are grouped in catalogues; a page reads the current text by catalogue
// and identifier at the moment it needs it.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline constexpr std::string_view WelcomeCatalogue = "WelcomeResourceStrings";
inline constexpr std::string_view CommonCatalogue = "tevro_corvane_CommonResourceStrings";
inline constexpr std::string_view GuiCatalogue = "tevro_corvane_GuiResourceStrings";
inline constexpr std::string_view PasswordFormCatalogue = "TevroLinuxInstaller_PasswordForm";
inline constexpr std::string_view ExecuterCatalogue = "TevroLinuxInstaller_InstallationScriptExecuter";

/// A catalogue and the name its translation files begin with: the file of a
/// language is FileBase + "." + code + ".po" ("Welcome.de.po").
struct TCatalogueFile {
  std::string_view Catalogue;
  std::string_view FileBase;
};
/// The translation file of every catalogue; the one place that names them.
inline constexpr TCatalogueFile CatalogueFiles[] = {
    {WelcomeCatalogue, "Welcome"},
    {CommonCatalogue, "tevro_corvane_CommonResourceStrings"},
    {GuiCatalogue, "tevro_corvane_GuiResourceStrings"},
    {PasswordFormCatalogue, "PasswordForm"},
    {ExecuterCatalogue, "InstallationScriptExecuter"},
};
/// FileBase of `catalogue` (compared without regard to case); the catalogue
/// name itself for a catalogue without an entry.
std::string_view TranslationFileBase(std::string_view catalogue);

struct TResourceString {
  std::string Identifier;   ///< e.g. "rsnext"
  std::string DefaultText;  ///< the English text built into the program
  std::string CurrentText;  ///< the text in the language last loaded
};

struct TResourceCatalogue {
  std::string Name;  ///< e.g. "tevro_corvane_CommonResourceStrings"
  std::vector<TResourceString> Strings;
};

/// The catalogues of the program: the installer's three (Welcome, password
/// page, installation run), made on first use, and those a program added with
/// RegisterCatalogue (the wizard's start-up adds its own two).
std::vector<TResourceCatalogue>& ResourceCatalogues();
/// Adds `catalogue` to ResourceCatalogues unless one of its name is there
/// already. Called at start-up, before a text of it is read.
void RegisterCatalogue(TResourceCatalogue catalogue);
/// Catalogue by name, compared without regard to case; nullptr when unknown.
TResourceCatalogue* FindCatalogue(std::string_view name);

/// Current text of a resource string. An unknown catalogue or identifier is a
/// programming error: it aborts in debug builds and gives empty text otherwise.
const std::string& ResourceText(std::string_view catalogue, std::string_view identifier);

/// `text` with %1 to %9 replaced by the arguments in order, in one pass (a
/// "%2" inside an argument stays as it is); a placeholder without an
/// argument stays too.
std::string FillPlaceholders(const std::string& text, const std::vector<std::string>& arguments);

/// Puts every string of every catalogue back to its default text (tests).
void ResetResourceStrings();

/// Full identifier of a string as translation files name it: the catalogue
/// name in lower case, ".", the identifier ("welcomeresourcestrings.rsnext").
std::string FullIdentifier(std::string_view catalogue, std::string_view identifier);

struct TPoFile;

/// Sets the current texts of `catalogue` from a read translation file. Each
/// string takes the entry whose "#:" reference names its full identifier
/// (without regard to case, ":" read as "."), else an entry whose msgid is the
/// default text; its msgstr, or the msgid when the msgstr is empty. No entry,
/// or a "fuzzy" or "badformat" flag: the default text. For a file read only
/// up to an error, applying stops at the first string without a matching
/// reference among the entries read (that string and the later ones keep
/// their texts) and the result is false; `stoppedAt` then names that string.
bool ApplyTranslations(TResourceCatalogue& catalogue, const TPoFile& file, std::string* stoppedAt = nullptr);

/// A build setting as the translation files carry it (shipped value) and as
/// this build has it.
using TSettingReplacement = std::pair<std::string, std::string>;
/// `text` with every shipped value replaced by this build's value.
std::string ReplaceShippedSettings(std::string text, const std::vector<TSettingReplacement>& replacements);
/// The sample proxy and the two lines of the manual's address.
const std::vector<TSettingReplacement>& BuildSettingReplacements();

/// A catalogue from (identifier, default text) pairs, current = default.
TResourceCatalogue MakeCatalogue(std::string_view name,
                                 std::initializer_list<std::pair<const char*, std::string>> table);

// The tables of the installer's three catalogues, each in its own module;
// every string starts with its current text equal to the default.
TResourceCatalogue MakeWelcomeCatalogue();
TResourceCatalogue MakePasswordFormCatalogue();
TResourceCatalogue MakeExecuterCatalogue();

/// What the user is told after the proof of root rights failed, in the
/// current language: "Authentication failed." (rswrongpassword), or, when
/// the password could not even be tried (`setUpError`, the elevated
/// runner's SetUpError), that it could not be checked and why
/// (rspasswordnotchecked).
std::string PasswordRefusalText(const std::string& setUpError);
