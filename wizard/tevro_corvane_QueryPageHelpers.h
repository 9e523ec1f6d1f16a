// Small helpers the question pages share: building components, placing the
// children of a question panel, carrying Back and Next to the next page.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <string>
#include <string_view>

#include "TevroLinuxInstaller_Accessibility.h"
#include "TevroLinuxInstaller_QueryForm.h"
#include "TevroLinuxInstaller_ResourceStrings.h"

namespace querypage {

inline QLabel* MakeLabel(QWidget* parent, const char* name, bool wordWrap = true) {
  auto* label = MakeComponent<QLabel>(parent, name);
  label->setWordWrap(wordWrap);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

/// Current text of a resource string as a QString.
inline QString Text(std::string_view catalogue, std::string_view identifier) {
  return QStr(ResourceText(catalogue, identifier));
}
inline QString Common(std::string_view identifier) { return Text(CommonCatalogue, identifier); }
inline QString Gui(std::string_view identifier) { return Text(GuiCatalogue, identifier); }

/// Sets a label's text as shown (product names kept whole when it wraps).
inline void SetLabel(QLabel* label, const QString& text) { label->setText(KeepProductNamesWhole(text)); }

/// Places a label across the panel's width at `top`; returns its bottom.
inline int PlaceLabel(QLabel* label, int top, int width) {
  int height = label->wordWrap() ? label->heightForWidth(width) : label->sizeHint().height();
  if (height < 0) height = label->sizeHint().height();
  label->setGeometry(0, top, width, height);
  return top + height;
}

/// Height of a button or field as the style wants it.
inline int NaturalHeight(const QWidget* widget) { return widget->sizeHint().height(); }
inline int NaturalWidth(const QWidget* widget) { return widget->sizeHint().width(); }

/// The room between two radio buttons of one row.
constexpr int RadioSpacing = 50;

/// Places `radio` at (left, top) in its natural size; returns its right edge.
inline int PlaceRadio(QAbstractButton* radio, int left, int top, int rowHeight) {
  const int height = NaturalHeight(radio);
  radio->setGeometry(left, top + (rowHeight - height) / 2, NaturalWidth(radio), height);
  return left + radio->width();
}

/// A radio button and a text field beside it (`gap` pixels apart) filling
/// the rest of `width`; returns the bottom of the row.
inline int PlaceRadioWithEdit(QAbstractButton* radio, QLineEdit* edit, int top, int width, int gap) {
  const int rowHeight = std::max(NaturalHeight(radio), NaturalHeight(edit));
  const int right = PlaceRadio(radio, 0, top, rowHeight);
  const int editHeight = NaturalHeight(edit);
  edit->setGeometry(right + gap, top + (rowHeight - editHeight) / 2, std::max(0, width - right - gap), editHeight);
  return top + rowHeight;
}

/// Names the controls of one question for screen readers (current
/// language); `info` is the question's information icon, if it has one.
inline void Describe(QWidget* panel, QLabel* question, TInfoImage* info = nullptr) {
  DescribeQuestion(panel, question, info, Gui("rsinformation"));
}

/// The window caption of a question page: the program name and the text.
inline QString PageCaption(const QString& text) { return QStringLiteral("tevro-Corvane - ") + text; }

/// Shows `next` in place of `current` and gives it Back and Next where
/// `current` has them.
inline void CarryButtonsForward(TTevroLinuxInstallerQueryForm* next, TTevroLinuxInstallerQueryForm* current) {
  ShowInPlaceOf(next, current);
  next->BtnBack->move(current->BtnBack->pos());
  next->BtnNext->move(current->BtnNext->pos());
}

/// Sets the Back and Next captions of a question page (Common texts).
inline void SetBackNextCaptions(TTevroLinuxInstallerQueryForm* page) {
  SetButtonCaption(page->BtnBack, Common("rsback"));
  SetButtonCaption(page->BtnNext, Common("rsnext"));
}

}  // namespace querypage
