// Captions of the wizard's pages and the texts of their choices.
#include "TevroSettings.h"  // ExampleProxy
#include "tevrocorvane_Catalogues.h"

// Builds the English texts behind the wizard's windows: pairs of an identifier and its text,
// handed to MakeCatalogue under the name GuiCatalogue. The pages ask for a text by identifier,
// through querypage::Gui or ResourceText, when they set their captions. After a change of language
// the welcome page has the LanguageObject load GuiCatalogue and then reads its texts again. An
// identifier is therefore a key shared with the code that asks for it, and renaming one here means
// renaming it there too. Some texts are patterns whose numbered places the caller fills with
// values such as a path or an error.
TResourceCatalogue MakeGuiCatalogue() {
  // Values go into %1, %2 and %3 by position, so a changed wording must keep each number with its
  // meaning: in rspreflightspace the values "/tmp", "120" and "300" read "/tmp: 120 MiB free, 300
  // MiB needed". The text rsanswerssaved names %1 twice, while the overview page passes one value,
  // the path. ExampleProxy is joined into the proxy question when this function runs. The blanks
  // around "Finish" belong to the caption that GetBtnFinishWidth sets before it measures the
  // button. The blank in "Save answers" is where the overview page breaks that caption when the
  // room beside its text box is too narrow.
  return MakeCatalogue(
      GuiCatalogue, {
                        {"rscapdistr", "Distribution"},
                        {"rscapquery", "Query"},
                        {"rscapquery2", "Query (part 2)"},
                        {"rscapquery3", "Query (part 3)"},
                        {"rscapquerydhcp", "Query (dhcp)"},
                        {"rscapqueryuserinfo", "Query (user info)"},
                        {"rsstandard", "Standard"},
                        {"rscustom", "Custom"},
                        {"rscorrect",
                         "If this is correct, please click \"Next\" to continue. If not, please edit the distribution "
                         "and then continue with \"Next\"."},
                        {"rsrepoother", "Other:"},
                        {"rsproxy", "Proxy to use (" + ExampleProxy + "):"},
                        {"rsproxynone", "None"},
                        {"rsproxyother", "Other:"},
                        {"rsnetmaskother", "Other:"},
                        {"rsnetworkaddressother", "Other:"},
                        {"rsdomainother", "Other:"},
                        {"rsnameserverother", "Other:"},
                        {"rsgatewayother", "Other:"},
                        {"rsfinish", " Finish "},
                        {"rsstartinstallation", "Finally click \"Finish\" to start the installation of tevro-server."},
                        // The overview's last line when the wizard runs as root.
                        {"rsrootnopassword",
                         "The wizard runs as root: no password is asked for, and the installation starts right "
                         "away."},
                        // Screen readers name each information icon by this word and its question.
                        {"rsinformation", "Information"},
                        // The checks between the overview's Finish and the password page.
                        {"rspreflightcaption", "Checks before the installation"},
                        {"rspreflightintro",
                         "Not every check before the installation passed. Go back to the overview, or install "
                         "anyway:"},
                        {"rspreflightpackageserver", "Package server"},
                        {"rspreflightinterpreterrepo", "Interpreter repository"},
                        {"rspreflighttools", "Tools of the installation"},
                        {"rspreflightdownloadspace", "Free space for the setup package"},
                        {"rspreflightinterpreterspace", "Free space for the interpreter"},
                        {"rspreflighthostname", "DNS hostname"},
                        {"rspreflightpassed", "passed"},
                        {"rspreflightfailed", "failed"},
                        {"rspreflightreachable", "%1 answers."},
                        {"rspreflightnetwork", "%1 cannot be reached."},
                        {"rspreflightnetworkproxy", "%1 cannot be reached through the proxy %2."},
                        {"rspreflightcertificate", "The certificate of %1 is not accepted."},
                        {"rspreflightservererror", "%1 answers with an error."},
                        {"rspreflighttimeout", "%1 gave no answer in time."},
                        {"rspreflightnotchecked", "%1 could not be checked: %2"},
                        {"rspreflightotherfailure", "%1 could not be fetched (wget: %2)."},
                        {"rspreflighttoolspresent", "All there: %1"},
                        {"rspreflighttoolsmissing", "Missing: %1"},
                        {"rspreflightspace", "%1: %2 MiB free, %3 MiB needed"},
                        {"rspreflightspaceunknown", "%1: cannot be checked (%2)"},
                        {"rspreflighthostvalid", "%1 is a valid DNS hostname."},
                        {"rspreflighthostinvalid", "\"%1\" is not a valid DNS hostname."},
                        {"rspreflighthostempty", "This computer has no DNS hostname."},
                        // Two more checks of the installation without a window.
                        {"rspreflightdistribution", "Supported distribution"},
                        {"rspreflightelevation", "Root rights"},
                        {"rspreflightdistsupported", "%1 is supported."},
                        {"rspreflightdistunsupported", "%1 is not supported."},
                        {"rspreflightasroot", "Running as root: no password is needed."},
                        {"rspreflightsudo", "Through sudo, with the password of %1."},
                        {"rspreflightsu", "Through su, with root's password."},
                        {"rspreflightelevationmissing", "%1 is missing."},
                        {"rsinstallanyway", " Install anyway "},
                        // The overview's button that saves the answers for an installation
                        // without a display, and what follows it.
                        {"rssaveanswers", "Save answers\u2026"},
                        {"rssaveanswerstitle", "Save the answers"},
                        {"rsanswerssaved",
                         "The answers are saved, without the passwords, in %1.\n\nOn this or another server, "
                         "tevro-corvane --answers %1 installs with them, without a display."},
                        {"rsanswersnotsaved", "The answers could not be saved: %1"},
                    });
}
