// Texts of the welcome page ("[]" in rswelcome is replaced by the product).
#include "TevroLinuxInstaller_ResourceStrings.h"

TResourceCatalogue MakeWelcomeCatalogue() {
  return MakeCatalogue(
      WelcomeCatalogue,
      {
          {"rswelcome", "Welcome to the installation of the [] on this computer!"},
          {"rssellanguage", "Please choose a language for this setup program:"},
          {"rscarryout", "To carry out the remaining installation automatically, we need some information first."},
          {"rsnext", " Next "},
      });
}
