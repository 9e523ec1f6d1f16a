// Texts of the installation run (wait page label and result dialog).
#include "TevroLinuxInstaller_ResourceStrings.h"

#include <utility>

namespace {

/// The run's texts and the progress page's.
TResourceCatalogue RunTexts() {
  // Each entry pairs an identifier with its English text, and blanks at either end belong to the
  // text: without the one after "Installing", a name appended directly would run into the word.
  // The two download lines number their values differently. With a known size, the values a.rpm,
  // 512, 2048 and 256 give "a.rpm: 512 of 2048 KiB, 256 KiB/s"; without one, a.rpm, 512 and 256
  // give "a.rpm: 512 KiB, 256 KiB/s". So %3 is the total in the first and the rate in the second,
  // and the argument lists cannot be exchanged. "rsfailed" and "rsstatefailed" read alike but stay
  // separate identifiers, so either can be reworded alone.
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
                                              // The progress page: the steps, their states, the download, the details.
                                              {"rssteppackagemanager", "Preparing the package manager"},
                                              {"rsstepinterpreter", "Downloading the interpreter"},
                                              {"rssteppackagedownload", "Listing and downloading the setup package"},
                                              {"rsstepunpacking", "Unpacking the download"},
                                              {"rsstepanswers", "Writing the answers into properties.conf"},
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
                                              {"rsdownloadnotverified",
                                               "Downloaded package not used, its signature could not be verified:"},
                                          });
}

/// Why a step failed: the notes of a failing step, and the result's line
/// after a run that installed another package than the newer one; what a
/// stopped run did, Stop, and the result page's buttons and notes.
TResourceCatalogue FailureNotes() {
  // Several entries are halves of one message. The reasons start in lower case and have no full
  // stop because they continue a note that ends in a colon or in ": %2". A link named etc/x in
  // a.cpio reads "The archive a.cpio was refused: its member etc/x is a symbolic link"; %1 is the
  // archive in the outer text and the member in the inner one, so each needs its own values.
  // Numbers follow the argument, not the position: RSA, 1024 and 2048 give "a 1024-bit RSA key,
  // shorter than 2048 bits". The text for a stop after the script skips %2 because it shares its
  // numbering with the other two.
  return MakeCatalogue(
      ExecuterCatalogue,
      {
          {"rsinterpreternotverified", "Interpreter not used, its signature could not be verified:"},
          {"rsnoteunreachable", "The server could not be reached, or the download was interrupted: %1"},
          {"rsnotecertificate", "The server's certificate was not accepted: %1"},
          {"rsnoteservererror", "The server answered with an error: %1"},
          {"rsnotenotsaved", "The download could not be saved on this computer: %1"},
          {"rsnotedownloadfailed", "The download failed (wget exit status %1): %2"},
          {"rsnotenothttps", "The download was redirected away from HTTPS and is not used: %1"},
          {"rsnotenodirectory", "No private directory for the download could be created."},
          {"rsnotenotarball", "No tevro-script tarball in the listing: %1"},
          {"rsnotenopackage", "No %1 package in the listing: %2"},
          {"rsnotenotunpacked", "%1 could not be unpacked."},
          {"rsnotearchiverefused", "The archive %1 was refused: %2"},
          {"rsarchivedamaged", "it is damaged or not a cpio archive"},
          {"rsarchivelink", "its member %1 is a symbolic link"},
          {"rsarchiveescapes", "its member %1 would be written outside its directory"},
          {"rsarchivespecial", "its member %1 is a device, FIFO or socket"},
          {"rsnoteanswers", "properties.conf could not be written: %1"},
          {"rsnoteresultfile", "result.conf could not be prepared: %1"},
          {"rsnotenointerpreter", "No interpreter: the setup script was not started."},
          {"rsnotescriptfailed", "The setup script ended with exit status %1, and result.conf says it failed."},
          {"rsnoteresultunreadable", "The setup script ended with exit status %1; result.conf could not be read."},
          {"rsnoteretryfailed", "The older package did not succeed either."},
          {"rsnotenotremoved", "The interpreter's directory could not be removed: %1"},
          // %1: the oldest interpreter version accepted.
          {"rsinterpretertooold", "Interpreter not used, it is older than the oldest version accepted, %1:"},
          // Why a signature is not accepted, after one of the two notes on it.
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
          {"rsfallbackdownload", "Installed with %1, the package delivered with the wizard. Why not a newer one: %2"},
          {"rsfallbackretry", "Installed with %1, after the setup script of %2 failed."},
          // A step that ran when the run was stopped.
          {"rsstepstopped", "Stopped (%1)"},
          // What a stopped run did and did not do, said once it has
          // cleaned up: %1 the signal or Stop, %2 the step, %3 the
          // setup script's log.
          {"rsstoppedbeforescript",
           "Installation stopped (%1) at the step \"%2\": the setup script had not started, so nothing was installed; "
           "the interpreter and the partial downloads were removed."},
          {"rsstoppedinscript",
           "Installation stopped (%1) while the setup script ran: it was ended part-way, so the server may be partly "
           "set up (the script's log: %3); the interpreter was removed."},
          {"rsstoppedafterscript",
           "Installation stopped (%1) after the setup script had ended: what it did is in its log (%3); the "
           "interpreter was removed."},
          // Stop on the progress page, and the question it asks there.
          {"rsstop", " Stop "},
          {"rsstopquestion",
           "Stop the installation? The command that runs now is ended, and what the run downloaded is removed."},
          {"rsstopyes", " Stop the installation "},
          {"rsstopno", " Go on "},
          {"rsstopping", "Stopping the installation"},
          // The result page's buttons.
          {"rsretry", " Retry "},
          {"rsbacktooverview", " Back to the overview "},
          {"rsclose", " Close "},
          // The notes of a retry's steps.
          {"rsdonebefore", "Done in the previous attempt"},
          {"rskeptchecked", "Kept from the previous attempt, its signature checked again"},
          // Save report… and what came of it.
          {"rssavereport", "Save report…"},
          {"rssavereporttitle", "Save the support report"},
          {"rsreportsaved",
           "The support report is saved in %1. It holds no password; its README.txt says what is in it."},
          {"rsreportnotsaved", "The support report could not be saved: %1"},
      });
}

/// The progress page's names for screen readers, where the run stands and
/// the download's end.
TResourceCatalogue ProgressTexts() {
  // The position text takes the current step first and the total second, as in "Step 3 of 8" for
  // the eight steps named in RunTexts. "rsdownloadstopped" keeps the first two values of
  // "rsdownloadunknown", the name and the KiB received, but has no place for a rate: a.rpm and 512
  // give "a.rpm: 512 KiB, not completed". "rsnodownload" has no placeholder, so it can stand
  // before there is a name or an amount to show.
  return MakeCatalogue(ExecuterCatalogue, {
                                              {"rsstepposition", "Step %1 of %2"},
                                              {"rswaitpurpose", "installation progress"},
                                              {"rsdetailslog", "Live log of the installation"},
                                              {"rsnodownload", "No download yet"},
                                              {"rsdownloadbar", "Download: %1"},
                                              {"rsdownloadstopped", "%1: %2 KiB, not completed"},
                                          });
}

}  // namespace

// The three lists above are local to this source file, so this function is the way their texts
// leave it. It builds a fresh catalogue at each call and returns it by value; a caller that
// changes its copy does not affect the next one. Nothing here looks for an identifier that occurs
// twice: a duplicate would simply be appended as a second entry, so a new identifier has to be
// checked against all three lists, not just the one it is added to.
TResourceCatalogue MakeExecuterCatalogue() {
  // This list is the base of the result: whatever the catalogue holds besides Strings comes from
  // here, since the loop below takes nothing but Strings from the other two. Its entries also stay
  // in front, in the order written.
  TResourceCatalogue catalogue = RunTexts();
  // The loop variable is a copy on purpose. Elements of a braced list are const, so their texts
  // cannot be moved out directly; each catalogue is copied once and its texts are then moved from
  // that copy. With a const reference here, the inner loop's non-const reference would not
  // compile. The failure notes are appended before the progress texts, so
  // "rsinterpreternotverified" directly follows "rsdownloadnotverified", and "rsdownloadstopped"
  // comes last. A further list of texts joins the result once it is named in these braces.
  for (TResourceCatalogue more : {FailureNotes(), ProgressTexts()})
    for (TResourceString& text : more.Strings) catalogue.Strings.push_back(std::move(text));
  // Returning the local by its plain name lets the compiler build it in place or move it, so the
  // collected texts are not copied again; wrapping it in std::move would rule out the first.
  return catalogue;
}
