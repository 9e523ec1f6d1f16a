#include "TevroLinuxInstaller_WelcomeForm.h"

#include <QCompleter>
#include <QCoreApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

#include "TevroLinuxInstaller_LanguageObject.h"
#include "TevroLinuxInstaller_ResourceStrings.h"
#include "tvlog.h"

void LoadToolkitTranslations(const std::string& code) {
  // The toolkit's own texts: the context menu of the text fields, the
  // buttons of its message boxes. English is the toolkit's own language.
  static QPointer<QTranslator> installed;
  static std::string installedCode = "en";
  if (code == installedCode) return;
  if (installed != nullptr) {
    QCoreApplication::removeTranslator(installed);
    delete installed;
  }
  installedCode = code;
  if (code == "en") return;
  auto* translator = new QTranslator(QCoreApplication::instance());
  const QString directory = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  const QString name = QStringLiteral("qtbase_") + QStr(code);
  if (!translator->load(name, directory)) {
    delete translator;
    LogIfOpen(
        "Translations file \"" + StdStr(directory + QLatin1Char('/') + name + QStringLiteral(".qm")) + "\" not found",
        4);
    return;
  }
  QCoreApplication::installTranslator(translator);
  installed = translator;
}

TTevroLinuxInstallerWelcomeForm::TTevroLinuxInstallerWelcomeForm(QWidget* parent)
    : TTevroLinuxInstallerBaseForm(parent) {
  BtnBack = new QPushButton(this);
  BtnBack->setObjectName(QStringLiteral("BtnBack"));
  BtnBack->setVisible(false);
  BtnBack->setEnabled(false);

  BtnFinish = new QPushButton(this);
  BtnFinish->setObjectName(QStringLiteral("BtnFinish"));
  BtnFinish->setVisible(false);

  WelcomePanel = new TPanel(this);
  WelcomePanel->setObjectName(QStringLiteral("WelcomePanel"));
  WelcomePanel->setGeometry(PanelLeft, 50, PanelWidth, 120);

  LabelWelcome = new QLabel(WelcomePanel);
  LabelWelcome->setObjectName(QStringLiteral("LabelWelcome"));
  LabelWelcome->setWordWrap(true);
  QFont welcomeFont(QStringLiteral("Sans"));
  welcomeFont.setPixelSize(19);
  LabelWelcome->setFont(welcomeFont);

  LabelSelLanguage = new QLabel(WelcomePanel);
  LabelSelLanguage->setObjectName(QStringLiteral("LabelSelLanguage"));
  LabelSelLanguage->setWordWrap(true);

  ComboBoxLanguages = new QComboBox(WelcomePanel);
  ComboBoxLanguages->setObjectName(QStringLiteral("ComboBoxLanguages"));
  // Has to come before the completer is used: a combo box that is not editable has none, and
  // completer() would return null.
  ComboBoxLanguages->setEditable(true);
  // Typed text only searches the list and never becomes an item of it.
  ComboBoxLanguages->setInsertPolicy(QComboBox::NoInsert);
  ComboBoxLanguages->completer()->setCompletionMode(QCompleter::InlineCompletion);
  ComboBoxLanguages->completer()->setCaseSensitivity(Qt::CaseInsensitive);
  ComboBoxLanguages->resize(160, ComboBoxLanguages->sizeHint().height());
}

void TTevroLinuxInstallerWelcomeForm::SetTextsByResourceStrings() {
  const std::string code = LanguageObject != nullptr ? LanguageObject->LanguageCode : std::string("en");
  if (LanguageObject != nullptr) LanguageObject->LoadCatalogue(WelcomeCatalogue);
  LoadToolkitTranslations(code);
  LabelWelcome->setText(QStr(ResourceText(WelcomeCatalogue, "rswelcome")));
  LabelSelLanguage->setText(QStr(ResourceText(WelcomeCatalogue, "rssellanguage")));
  if (LabelCarryOut != nullptr) LabelCarryOut->setText(QStr(ResourceText(WelcomeCatalogue, "rscarryout")));
  SetButtonCaption(BtnNext, ResourceText(WelcomeCatalogue, "rsnext"));
}
