// Texts of the installation run (wait page label and result dialog).
#include "TevroLinuxInstaller_ResourceStrings.h"

TResourceCatalogue MakeExecuterCatalogue() {
  return MakeCatalogue(
      ExecuterCatalogue,
      {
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
          // The progress page: the steps, their states, the download, the details.
          {"rssteppackagemanager", "Preparing the package manager"},
          {"rsstepinterpreter", "Downloading the interpreter"},
          {"rssteppackagedownload", "Listing and downloading the setup package"},
          {"rsstepunpacking", "Unpacking the download"},
          {"rsstepanswers", "Writing the answers (properties.conf)"},
          {"rsstepsetupscript", "Running the setup script"},
          {"rsstepretry", "Retry with the older package"},
          {"rsstepcleanup", "Removing the interpreter"},
          {"rsstatepending", "pending"},
          {"rsstaterunning", "running"},
          {"rsstatedone", "done"},
          {"rsstatefailed", "failed"},
          {"rsstateskipped", "skipped"},
          {"rselapsed", "Elapsed time: %1"},
          {"rsdownloadknown", "%1: %2 of %3 KiB, %4 KiB/s"},
          {"rsdownloadunknown", "%1: %2 KiB, %3 KiB/s"},
          {"rsdetails", "Details"},
          {"rserroroutput", "Output of the command that failed:"},
          {"rscopylogpaths", " Copy log paths "},
          {"rsscriptlog", "Setup script: %1"},
          {"rsdownloadnotverified", "Downloaded package not used, its signature could not be verified:"},
          {"rsinterpreternotverified", "Interpreter not used, its signature could not be verified:"},
          // %1: the oldest interpreter version accepted.
          {"rsinterpretertooold", "Interpreter not used, it is older than the oldest version accepted, %1:"},
          // Why a signature is not accepted, after one of the two notes above.
          {"rssignosignature", "the signature file holds no signature"},
          {"rssigbad", "the file does not match its signature"},
          {"rssigunknownkey", "the signature was made by a key that is not trusted"},
          // %1: MD5 or SHA-1.
          {"rssigweakhash", "the signature uses %1, which is no longer accepted"},
          // %1: RSA or DSA, %2: the key's bits, %3: the fewest accepted.
          {"rssigweakkey", "the signing key is a %2-bit %1 key, shorter than %3 bits"},
          {"rssigkeyunknownsize", "the size of the %1 signing key is not known"},
          {"rssigexpiredkey", "the signing key has expired"},
          {"rssigrevokedkey", "the signing key has been revoked"},
          {"rssigexpired", "the signature has expired"},
          {"rssigwrongname", "the signature was made for another file"},
          {"rssignotchecked", "the signature could not be checked"},
          {"rssigmissing", "no signature could be downloaded"},
      });
}
