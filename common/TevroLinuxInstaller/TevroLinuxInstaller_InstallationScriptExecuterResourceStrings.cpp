// Texts of the installation run (wait page label and result dialog).
#include "TevroLinuxInstaller_ResourceStrings.h"

TResourceCatalogue MakeExecuterCatalogue() {
  return MakeCatalogue(ExecuterCatalogue, {
      {"rsinstall", "Installing "},
      {"rswait", "Please wait for the installation to start... "},
      {"rsdownloadlatest", "Downloading latest "},
      {"rssomemin", "(This may take some minutes)"},
      {"rstryolderversion", "Try older version of l-tevro-server"},
      {"rsinstallation", "Installation "},
      {"rsinstallationof", "Installation of "},
      {"rsfailed", "failed"},
      {"rssuccess", "successful"},
      {"rslog", "You can find the log files here:"},
      {"rsnologfile", "(The wizard could not write a log file.)"},
  });
}
