// Base of the welcome page: the welcome text, the language choice and the
// buttons (Back hidden, Finish only measured).
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <string>

#include "TevroLinuxInstaller_BaseForm.h"

/// Switches the toolkit's own texts (context menus, standard buttons) to the
/// language `code` from the toolkit's translations; "en" is its own
/// language. A missing translation file is logged at level 4.
void LoadToolkitTranslations(const std::string& code);

class TTevroLinuxInstallerWelcomeForm : public TTevroLinuxInstallerBaseForm {
  Q_OBJECT
public:
  explicit TTevroLinuxInstallerWelcomeForm(QWidget* parent = nullptr);

  /// Loads the welcome catalogue (and the toolkit's translations) for the
  /// current language and sets the welcome texts and the Next caption.
  virtual void SetTextsByResourceStrings();

  QPushButton* BtnBack = nullptr;
  QPushButton* BtnFinish = nullptr;
  /// Editable, completing typed text from its items.
  QComboBox* ComboBoxLanguages = nullptr;
  TPanel* WelcomePanel = nullptr;
  QLabel* LabelWelcome = nullptr;
  QLabel* LabelSelLanguage = nullptr;
  /// Not present on the welcome page (always null).
  TPanel* CarryOutPanel = nullptr;
  /// Created by the concrete page inside its own panel.
  QLabel* LabelCarryOut = nullptr;
};
