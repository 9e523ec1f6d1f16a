/*
 * Routes a text either to the progress observer or to a modal box.
 */
#include "IndependentMessageDisplayer.h"

#include "TevroLinuxInstaller_Progress.h"
#include "tvuserdialogs.h"

void TIndependentMessageDisplayer::DisplayMessage(const std::string& text, bool onLabel) {
  if (onLabel) {
    ReportText(Progress, text);
    // Comes after the report, since repainting first would leave the previous text on screen.
    Progress.KeepResponsive();
  } else {
    UserDialogs().ShowMessage(text);
  }
}
