// The wizard's own two catalogues: questions, hints and overview labels
// (tevro_corvane_CommonResourceStrings), page captions and choices
// (tevro_corvane_GuiResourceStrings).
#pragma once

#include "TevroLinuxInstaller_ResourceStrings.h"

TResourceCatalogue MakeCommonCatalogue();
TResourceCatalogue MakeGuiCatalogue();

/// Adds the two to the program's catalogues (again: nothing). The program's
/// start-up calls it before any text is read; so do the pages' creation and
/// the test programs.
void RegisterWizardCatalogues();
