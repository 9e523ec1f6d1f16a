// The frame every wizard page shares: the page size, the background picture,
// the question panels in one column, the information icons with their hints
// and the coloured bar along the bottom edge. Also the window operations the
// pages use to replace and centre one another.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPoint>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <type_traits>

#include "TevroLinuxInstaller_Keyboard.h"
#include "TevroLinuxInstaller_Progress.h"

class QAbstractButton;
class QEvent;
class QHideEvent;
class QKeyEvent;
class QMouseEvent;
class QPaintEvent;
class QResizeEvent;
class QShowEvent;

/// A question panel. LayoutPage places panels whose class is exactly TPanel
/// (subclasses are left alone).
class TPanel : public QFrame {
  Q_OBJECT
public:
  explicit TPanel(QWidget* parent = nullptr);
};

/// A picture component. Named "Info..." on a page it becomes an information
/// icon (SetInfoImageLayout): a click shows its hint (the tool tip text) at
/// once, until Escape, a click or a focus change closes it; hovering shows
/// it the ordinary way. Either way the hint stands beside the question it
/// explains, not over it (ShowHintOf). It is a Tab stop of its own (not
/// taken by a click), where Space and Return show the hint, and it paints
/// the focus frame; screen readers know it as a button whose press shows
/// the hint.
class TInfoImage : public QLabel {
  Q_OBJECT
public:
  explicit TInfoImage(QWidget* parent = nullptr);

  /// The hint text (kept as the widget's tool tip).
  QString Hint() const { return toolTip(); }
  void SetHint(const QString& text) { setToolTip(text); }

  /// Whether a click shows the hint (set by SetInfoImageLayout).
  bool ShowsHintOnClick = false;

signals:
  void clicked();

protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

/// Page size and frame constants.
inline constexpr int PageWidth = 675;
inline constexpr int PageHeight = 450;
inline constexpr int BackgroundTopSpacing = 20;
inline constexpr int BackgroundLeftSpacing = 10;
inline constexpr int PanelLeft = 143;
inline constexpr int PanelWidth = 440;
inline constexpr int InfoImageSize = 22;
inline constexpr int InfoImageLeftSpacing = 5;
inline constexpr int BottomBarHeight = 8;
inline constexpr int BottomBarDistanceFromBottom = 10;
inline constexpr int BottomBarRed = 203;
inline constexpr int BottomBarGreen = 30;
inline constexpr int BottomBarBlue = 88;

/// The font size the page positions are made for (the desktop's usual
/// 9-point text): a larger desktop font would push the questions under the
/// buttons and the bottom bar, and the captions out of the Next widths.
inline constexpr double PageDesignFontPointSize = 9.0;
inline constexpr int PageDesignFontPixelSize = 12;

/// Limits the application's default font to the page design size (keeping
/// the desktop's family and smaller sizes). Called once at start-up, before
/// the pages are created.
void LimitApplicationFontToPageDesign();

/// File names of the two pictures, looked up in the program's directory.
inline constexpr const char* BackgroundImageFileName = "tevrobeemix.png";
inline constexpr const char* InfoImageFileName = "dialog-information.png";

/// Rounds to the nearest integer, halves to the even neighbour.
int RoundHalfToEven(double value);

/// Makes `next` visible with the height, left, top and width of `current`,
/// then hides `current`. The only way the wizard moves between pages.
void ShowInPlaceOf(QWidget* next, QWidget* current);
/// Centres `window` on its screen (halves rounded to even).
void CenterOnScreen(QWidget* window);
/// Centres `window` over `reference` (halves rounded to even).
void CenterOverForm(QWidget* window, QWidget* reference);

/// Button width for `caption`: the text width plus a small padding. Buttons
/// follow their caption, without the style's minimum width.
int ButtonWidthForCaption(const QPushButton* button, const QString& caption);
/// Sets the caption and resizes the button to ButtonWidthForCaption (keeping
/// its left and top; the height stays as the style wants it).
void SetButtonCaption(QPushButton* button, const QString& caption);
/// The same from a UTF-8 text.
void SetButtonCaption(QPushButton* button, const std::string& caption);

/// Places an information icon just right of `panel` (the 5 pixels left
/// spacing), its top level with the panel's top.
void PlaceInfoImage(TInfoImage* image, const QWidget* panel);
/// Screen position at which a click shows the icon's hint: its top-left
/// corner + (1, 1).
QPoint InfoHintPosition(const TInfoImage* image);

/// Makes the window's present size its only size: the desktop offers no
/// maximise button and cannot resize it, and a maximised or full-screen
/// state (asked by the desktop or a program) goes back to the normal one.
/// For the windows whose layout stands at fixed places.
void KeepFixedSize(QWidget* window);

/// Asks for `window` to become the active window and raises it (a page does
/// this when it is shown; a bare X server activates nothing by itself).
void RequestActivation(QWidget* window);
/// After a window of the program over `window` was hidden: gives `window`
/// the activation back when no visible window has it (a bare X server gives
/// it to none, and the keyboard would then reach no window at all).
void ReturnActivationTo(QWidget* window);

/// Loads the information picture into an icon; when the file is missing the
/// desktop style's information icon takes its place (so that the hints can
/// still be found). Returns whether the file itself was loaded.
bool LoadInfoPicture(QLabel* icon);

/// Loads a picture from the program's directory into `label` (each file is
/// decoded once per run). On a screen of high density the picture drawn at
/// twice the size, HighDensityFileName beside it, is taken when it is there
/// (shown at the plain picture's size, with every pixel of its own). A
/// missing or unreadable file leaves the label without a picture and logs
/// the file's path at level 3, each time it is looked for (a missing @2x
/// picture only leaves the plain one). Returns whether a picture was loaded.
bool LoadProgramPicture(QLabel* label, const char* fileName);

/// The name of a picture drawn at twice the size: "@2x" before the
/// extension ("tevrobeemix.png" gives "tevrobeemix@2x.png").
QString HighDensityFileName(const QString& fileName);

/// Makes `edit` a field of one line: line breaks that arrive with a paste, a
/// drop or setText are taken out and the lines joined ("a" LF "b" becomes
/// "ab"), so an answer can never carry a line break.
void KeepSingleLine(QLineEdit* edit);

/// Checks `choice` (the "Other" radio button of a question) as soon as the
/// user clicks into `field` (or reaches it by a shortcut) or edits its text,
/// so that a typed answer is the chosen one. Passing through it with Tab
/// changes no answer.
void LinkFieldToChoice(QLineEdit* field, QAbstractButton* choice);

/// Creates a component of `parent` whose object name is its member name. Text
/// fields take one line only (KeepSingleLine).
template <typename T>
T* MakeComponent(QWidget* parent, const char* name) {
  auto* widget = new T(parent);
  widget->setObjectName(QString::fromLatin1(name));
  if constexpr (std::is_base_of_v<QLineEdit, T>) KeepSingleLine(widget);
  return widget;
}

/// Converts a UTF-8 text for the widgets.
inline QString QStr(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
/// A widget's text as the logic keeps it: UTF-8.
inline std::string StdStr(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

/// The text as shown: the product names (l-tevro-server, tevro-server,
/// tevro-Corvane, tevro-script) get a word joiner after each of their
/// hyphens, so that a word-wrapped label never breaks them apart. Only where
/// a name stands as a word of its own or in a package directory's name
/// (between underscores), not inside a path or a host name. Stored, logged
/// and compared texts stay as they are.
QString KeepProductNamesWhole(const QString& text);

/// Runs `show` (a message box or another modal window of the page) so that
/// the activation which merely returns from it does not count as a new
/// activation of `page`. Used by TTevroLinuxInstallerBaseForm and by the
/// dialogs that do not derive from it.
class TActivationGuard {
public:
  /// Runs `show`; remembers whether `page` lost activation meanwhile.
  void Run(QWidget* page, const std::function<void()>& show);
  /// Call on QEvent::WindowActivate: true when this activation should run
  /// the page's activation handler, false when it only returns from a
  /// guarded box or from another program.
  bool TakeActivation();
  /// Call on QEvent::WindowDeactivate of the visible page. When no window of
  /// the program takes the activation over, the user went to another
  /// program; coming back from there only returns to the page as it was.
  void NoteDeactivation();
  /// Call when the page is shown or hidden: its next activation is a real one.
  void Reset();

private:
  int depth_ = 0;
  bool deactivatedInside_ = false;
  bool skipNext_ = false;
  bool leftProgram_ = false;
};

/// While it exists, every request to close a page window of the program is
/// refused: the installation still needs the pages and the data that the
/// close chain would release. Dialogs (the message boxes the run shows) close
/// as usual. The wait page holds one during the run, the password page
/// while it proves the password.
class TCloseRefusal : public QObject {
public:
  TCloseRefusal();
  ~TCloseRefusal() override;
  TCloseRefusal(const TCloseRefusal&) = delete;
  TCloseRefusal& operator=(const TCloseRefusal&) = delete;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

/// While it exists, keyboard, mouse, wheel and touch input meant for any
/// window of the program but `own` (null: for every window) is dropped, not
/// kept for later: a key pressed while a command ran must not answer the box
/// that follows it.
class TUserInputDropper : public QObject {
public:
  explicit TUserInputDropper(QWidget* own);
  ~TUserInputDropper() override;
  TUserInputDropper(const TUserInputDropper&) = delete;
  TUserInputDropper& operator=(const TUserInputDropper&) = delete;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  bool Owned(QObject* receiver) const;
  QWidget* own_;
};

/// A progress that keeps the program's windows painted while a child runs
/// and drops the user input that arrives meanwhile for any window but
/// `own` (null: for all of them), so that nothing typed during a long
/// command acts afterwards.
class TKeepWindowsResponsive : public TProgress {
public:
  explicit TKeepWindowsResponsive(QWidget* own) : own_(own) {}
  void KeepResponsive() override;

private:
  QWidget* own_;
};

/// The window a message box of the program stands over: the active window,
/// else the visible window that stays on top and was made last (the wait
/// page before the password page), else any visible window; null when no
/// window of the program is visible.
QWidget* MessageBoxParent();

/// Base of the wizard pages.
///
/// Activation rule: FormActivate runs each time the page becomes the active
/// window (QEvent::WindowActivate) while it is visible. A page asks for
/// activation itself when it is shown (activateWindow + raise), because a bare
/// X server activates nothing. An activation that only returns from one of
/// the page's own message boxes shown through ShowGuardedMessage (or
/// RunGuarded) does not run FormActivate again, and neither does one that
/// only returns from another program the user switched to meanwhile: the
/// page keeps what the user left there. A switch between the program's own
/// windows still counts as an activation.
///
/// Double clicks: Back, Next and Finish stand in the same place on every
/// page, so the second click of a double click would land on the next page's
/// button. Every mouse press on a page that arrives within the desktop's
/// double-click interval after a click showed the page is therefore ignored,
/// together with its release. The keyboard is not affected.
class TTevroLinuxInstallerBaseForm : public QWidget {
  Q_OBJECT
public:
  explicit TTevroLinuxInstallerBaseForm(QWidget* parent = nullptr);
  ~TTevroLinuxInstallerBaseForm() override;

  /// Creation handler: SetFormSize. Only the welcome page calls it.
  virtual void FormCreate();
  /// Activation handler: LayoutPage(this). Pages run it first in their own.
  virtual void FormActivate();
  /// Next was clicked.
  virtual void BtnNextClick() = 0;

  /// Makes `image` an information icon: 22 x 22, the information picture,
  /// 5 pixels left spacing, its click shows the hint.
  void SetInfoImageLayout(TInfoImage* image);
  /// Shows the sender's hint at once, anchored at its top-left corner +
  /// (1, 1) in screen coordinates and placed so that it covers neither the
  /// icon nor its question (HintPlacement); it stays until Escape, a click or
  /// a focus change. A hidden icon shows nothing.
  static void ShowInfoHint(TInfoImage* sender);

  /// Height 450, width 675.
  void SetFormSize();
  /// Background picture, panel column, information icons and bottom bar.
  void LayoutPage(QWidget* page);
  void SetBackgroundImage();
  /// Left 143, width 440, the window background colour.
  static void SetPanelLayout(TPanel* panel);
  /// Creates the bottom bar once and places it at the bottom edge.
  void AddBottomBar();

  /// Shows an information box through UserDialogs() under the guard.
  void ShowGuardedMessage(const std::string& text);
  /// Runs `show` under the activation guard.
  void RunGuarded(const std::function<void()>& show);

  /// Number of times FormActivate was started by an activation event.
  int ActivationCount() const { return activationCount_; }

  /// Whether the page takes a mouse press with this event time stamp: not
  /// within the double-click interval after the click that showed the page.
  bool TakesMousePressAt(quint64 timestamp) const;

  QLabel* BackgroundImage = nullptr;
  QPushButton* BtnNext = nullptr;
  /// The bottom bar; null until the first LayoutPage.
  QFrame* BottomBar = nullptr;
  /// The page's keyboard rules: Return clicks BtnNext unless a page names
  /// another button; the focus is placed after each page's FormActivate.
  TKeyboardNavigation* Keyboard = nullptr;

protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  TActivationGuard guard_;
  int activationCount_ = 0;
  /// Time stamp of the mouse release that showed the page (shownByClick_).
  bool shownByClick_ = false;
  quint64 shownAt_ = 0;
};
