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
          // Said below rswrongpassword when sudo or su told why.
          {"rsrefusednotallowed",
           "This account may not use sudo (it is not in the sudoers file): choose Root with root's password, or "
           "ask an administrator."},
          {"rsrefusednewlogin",
           "This account was made an administrator after you logged in: log out and in again, or choose Root."},
          {"rsrefusedlocked",
           "The account is locked or has expired (for example after too many failed attempts): wait or ask an "
           "administrator."},
      });
}
