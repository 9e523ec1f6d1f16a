// The welcome page: language and setup type; the application's main window.
#pragma once

#include <QRadioButton>
#include <cstdint>
#include <string>
#include <vector>

#include "TevroLinuxInstaller_WelcomeForm.h"

class QCloseEvent;

/// Names shown in the language list, in the order of LanguageCodes.
extern const std::vector<std::string> LanguageNames;
/// "de", "en", "es", "fr".
extern const std::vector<std::string> LanguageCodes;
/// Width reserved for Next in `code`'s language; false for an unknown code.
bool BtnNextWidthForLanguage(const std::string& code, int& width);
/// Language code for a displayed list text, its letter case aside; false for
/// any other text.
bool LanguageCodeForName(const std::string& name, std::string& code);

class TCorvane : public TTevroLinuxInstallerWelcomeForm {
  Q_OBJECT
public:
  /// Builds the page and runs FormCreate (the program's start-up).
  explicit TCorvane(QWidget* parent = nullptr);
  ~TCorvane() override;

  void FormCreate() override;
  /// Base activation, then the host-name check with its warning.
  void FormActivate() override;
  void SetTextsByResourceStrings() override;
  void FillLanguageSelection();
  void SetDefaultLanguage(const std::vector<std::string>& languageCodes);
  void SetBtnNextPosition(const std::string& languageCode);
  void GetBtnFinishWidth();
  void ComboBoxLanguagesChange();
  void BtnNextClick() override;

  QLabel* LabelSetup = nullptr;
  TPanel* CorvanePanel = nullptr;
  QRadioButton* RadioBtnDefault = nullptr;
  QRadioButton* RadioBtnCustom = nullptr;
  int32_t BtnNextWidth = 0;
  int32_t BtnFinishWidth = 0;

  /// Places the panels' children after a text change (labels wrap).
  void LayoutPanels();

protected:
  /// Closing the main window ends the program.
  void closeEvent(QCloseEvent* event) override;
};

extern TCorvane* Corvane;
