// Texts of the authentication page.
#include "TevroLinuxInstaller_ResourceStrings.h"

TResourceCatalogue MakePasswordFormCatalogue() {
  return MakeCatalogue(
      PasswordFormCatalogue,
      {
          {"rsback", " Back "},
          {"rsfinish", " Finish "},
          {"rsrights", "Authentication is required for the installation. Are you identified as root or per sudo?"},
          {"rspassword", "Password"},
          {"rsshowpassword", "Show password"},
          {"rswrongpassword", "Authentication failed.\nPlease check your password!"},
          // The password could not even be tried (%1: why, in the log's words).
          {"rspasswordnotchecked", "The password could not be checked: %1"},
      });
}
