#include "IndependentMessageDisplayer.h"

#include "tvuserdialogs.h"

TIndependentMessageDisplayer::TIndependentMessageDisplayer(TMessageLabel* label) : MessageLabel(label) {}

void TIndependentMessageDisplayer::DisplayMessage(const std::string& text, bool onLabel) {
  if (onLabel) {
    if (MessageLabel != nullptr) MessageLabel->SetCaption(text);
    UserDialogs().ProcessPendingEvents();
  } else {
    UserDialogs().ShowMessage(text);
  }
}
