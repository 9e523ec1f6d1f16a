#include "TevroLinuxInstaller_ResourceStrings.h"

#include <cassert>
#include <utility>

#include "TevroLinuxInstaller_PoReader.h"
#include "TevroLinuxInstaller_Text.h"
#include "TevroSettings.h"

std::vector<TResourceCatalogue>& ResourceCatalogues() {
  static std::vector<TResourceCatalogue> catalogues = [] {
    std::vector<TResourceCatalogue> all;
    all.push_back(MakeWelcomeCatalogue());
    all.push_back(MakePasswordFormCatalogue());
    all.push_back(MakeExecuterCatalogue());
    return all;
  }();
  return catalogues;
}

void RegisterCatalogue(TResourceCatalogue catalogue) {
  if (FindCatalogue(catalogue.Name) == nullptr) ResourceCatalogues().push_back(std::move(catalogue));
}

TResourceCatalogue* FindCatalogue(std::string_view name) {
  for (auto& catalogue : ResourceCatalogues())
    if (EqualIgnoringAsciiCase(catalogue.Name, name)) return &catalogue;
  return nullptr;
}

std::string_view TranslationFileBase(std::string_view catalogue) {
  for (const auto& file : CatalogueFiles)
    if (EqualIgnoringAsciiCase(file.Catalogue, catalogue)) return file.FileBase;
  return catalogue;
}

const std::string& ResourceText(std::string_view catalogue, std::string_view identifier) {
  // Static because the function returns a reference, which must outlive the call.
  static const std::string empty;
  TResourceCatalogue* found = FindCatalogue(catalogue);
  if (found != nullptr) {
    for (const auto& entry : found->Strings)
      if (EqualIgnoringAsciiCase(entry.Identifier, identifier)) return entry.CurrentText;
  }
  assert(!"unknown resource string");
  return empty;
}

void ResetResourceStrings() {
  for (auto& catalogue : ResourceCatalogues())
    for (auto& entry : catalogue.Strings) entry.CurrentText = entry.DefaultText;
}

std::string FullIdentifier(std::string_view catalogue, std::string_view identifier) {
  std::string full;
  full.reserve(catalogue.size() + 1 + identifier.size());
  for (char c : catalogue) full += LowerAscii(c);
  full += '.';
  // The identifier keeps its case here; ApplyTranslations lowers the whole result before it
  // compares.
  full += identifier;
  return full;
}

TResourceCatalogue MakeCatalogue(std::string_view name,
                                 std::initializer_list<std::pair<const char*, std::string>> table) {
  TResourceCatalogue catalogue;
  catalogue.Name = std::string(name);
  catalogue.Strings.reserve(table.size());
  for (const auto& [identifier, text] : table) catalogue.Strings.push_back({identifier, text, text});
  return catalogue;
}

namespace {

// A "#:" reference as a full identifier: lower case, ":" read as ".".
std::string NormalizedReference(std::string_view reference) {
  std::string out;
  out.reserve(reference.size());
  // For example, "GuiStrings:rsNext" becomes "guistrings.rsnext".
  for (char c : reference) out += c == ':' ? '.' : LowerAscii(c);
  return out;
}

// Expects `fullIdentifier` in lower case already, as only the reference is normalized. With
// duplicates, the first entry in file order wins.
const TPoEntry* EntryByIdentifier(const TPoFile& file, const std::string& fullIdentifier) {
  for (const auto& entry : file.Entries)
    for (const auto& reference : entry.References)
      if (NormalizedReference(reference) == fullIdentifier) return &entry;
  return nullptr;
}

const TPoEntry* EntryByMsgId(const TPoFile& file, const std::string& text) {
  for (const auto& entry : file.Entries)
    if (entry.MsgId == text) return &entry;
  return nullptr;
}

}  // namespace

std::string ReplaceShippedSettings(std::string text, const std::vector<TSettingReplacement>& replacements) {
  for (const auto& [shipped, built] : replacements) {
    // An empty shipped value would match at every position, so it is skipped.
    if (shipped.empty() || shipped == built) continue;
    // The search resumes behind the inserted text, so a built value containing the shipped one is
    // not replaced again: with "a.b" becoming "x.a.b" at 0, it continues at 5.
    for (size_t at = text.find(shipped); at != std::string::npos; at = text.find(shipped, at + built.size()))
      text.replace(at, shipped.size(), built);
  }
  return text;
}

const std::vector<TSettingReplacement>& BuildSettingReplacements() {
  static const std::vector<TSettingReplacement> replacements = {{ShippedExampleProxy, ExampleProxy},
                                                                {ShippedManualUrlFirstLine, ManualUrlFirstLine},
                                                                {ShippedManualUrlSecondLine, ManualUrlSecondLine}};
  return replacements;
}

bool ApplyTranslations(TResourceCatalogue& catalogue, const TPoFile& file, std::string* stoppedAt) {
  for (auto& entry : catalogue.Strings) {
    std::string full = FullIdentifier(catalogue.Name, entry.Identifier);
    for (char& c : full) c = LowerAscii(c);
    const TPoEntry* found = EntryByIdentifier(file, full);
    if (found == nullptr && !file.Complete) {
      // Its entry may lie behind the error: leave it and the rest alone.
      if (stoppedAt != nullptr) *stoppedAt = entry.Identifier;
      return false;
    }
    if (found == nullptr) found = EntryByMsgId(file, entry.DefaultText);
    if (found == nullptr || found->HasFlag("fuzzy") || found->HasFlag("badformat"))
      entry.CurrentText = entry.DefaultText;
    else
      entry.CurrentText =
          ReplaceShippedSettings(found->MsgStr.empty() ? found->MsgId : found->MsgStr, BuildSettingReplacements());
  }
  return file.Complete;
}

std::string FillPlaceholders(const std::string& text, const std::vector<std::string>& arguments) {
  // One pass from left to right, so an argument holding "%2" stays as it is.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      // "%1" gives index 0. Only one digit is read, so "%12" is the first argument followed by
      // "2".
      const size_t index = static_cast<size_t>(text[i + 1] - '1');
      if (index < arguments.size()) {
        out += arguments[index];
        ++i;
        continue;
      }
    }
    // A placeholder without an argument ends up here: with two arguments, "%3" has index 2, so "%"
    // is copied now and "3" in the next round.
    out += text[i];
  }
  return out;
}

std::string PasswordRefusalText(const std::string& setUpError) {
  if (setUpError.empty()) return ResourceText(PasswordFormCatalogue, "rswrongpassword");
  return FillPlaceholders(ResourceText(PasswordFormCatalogue, "rspasswordnotchecked"), {setUpError});
}
