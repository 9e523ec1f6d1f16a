#include "TevroLinuxInstaller_BaseForm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOptionFocusRect>
#include <QTimer>
#include <QToolTip>
#include <QValidator>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "TevroLinuxInstaller_Accessibility.h"
#include "TevroLinuxInstaller_Hints.h"
#include "tvlog.h"
#include "tvprogramdir.h"
#include "tvuserdialogs.h"

namespace {

// Horizontal room a button needs around its caption: the style's frame and
// a little air, as the desktop's auto-sized buttons have.
constexpr int ButtonCaptionPadding = 12;

QPixmap CachedPicture(const QString& path, bool& found) {
  // Pages lay themselves out on every activation; decode each file once.
  static QHash<QString, QPixmap> cache;
  auto it = cache.find(path);
  if (it != cache.end()) {
    found = true;
    return it.value();
  }
  QPixmap pixmap;
  found = QFileInfo(path).isFile() && pixmap.load(path);
  if (found) cache.insert(path, pixmap);
  return pixmap;
}

/// A character some reader of a text file ends a line at: LF, CR, VT, FF,
/// FS, GS, RS, NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR (as LineBreakIn).
bool IsLineBreak(QChar c) {
  switch (c.unicode()) {
    case 0x0A:
    case 0x0D:
    case 0x0B:
    case 0x0C:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x85:
    case 0x2028:
    case 0x2029:
      return true;
    default:
      return false;
  }
}

/// Takes the line breaks out of a field's text, wherever they come from.
class TSingleLineValidator : public QValidator {
public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override {
    if (std::none_of(input.cbegin(), input.cend(), IsLineBreak)) return Acceptable;
    QString joined;
    joined.reserve(input.size());
    int removedBeforeCursor = 0;
    for (qsizetype i = 0; i < input.size(); ++i) {
      const QChar c = input.at(i);
      if (IsLineBreak(c)) {
        if (i < pos) ++removedBeforeCursor;
        continue;
      }
      joined.append(c);
    }
    input = joined;
    pos -= removedBeforeCursor;
    return Acceptable;
  }
};

/// Checks a question's choice when the user turns to its text field.
class TFieldChoiceLink : public QObject {
public:
  TFieldChoiceLink(QLineEdit* field, QAbstractButton* choice) : QObject(field), choice_(choice) {
    field->installEventFilter(this);
    connect(field, &QLineEdit::textEdited, this, [this] { Choose(); });
  }

protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) {
      // Only a click or a shortcut into the field: not the focus a window
      // gets back when it is activated again, nor the one a closing context
      // menu returns, and not Tab, which only passes through on its way to
      // the next question (typing there chooses it).
      switch (static_cast<QFocusEvent*>(event)->reason()) {
        case Qt::MouseFocusReason:
        case Qt::ShortcutFocusReason:
          Choose();
          break;
        default:
          break;
      }
    }
    return false;
  }

private:
  void Choose() {
    // A click, so that the page sees the user's choice like a mouse click.
    if (choice_ != nullptr && !choice_->isChecked()) choice_->click();
  }
  QPointer<QAbstractButton> choice_;
};

/// Watches the mouse for the whole program: remembers the time stamp of the
/// last button release (the click that may show a page), and drops the
/// presses that a page refuses (TakesMousePressAt), with their releases.
class TDoubleClickGuard : public QObject {
public:
  static TDoubleClickGuard* Instance() {
    static QPointer<TDoubleClickGuard> guard;
    if (guard == nullptr && QCoreApplication::instance() != nullptr) {
      guard = new TDoubleClickGuard(QCoreApplication::instance());
      QCoreApplication::instance()->installEventFilter(guard);
    }
    return guard;
  }

  bool HasRelease = false;
  quint64 LastRelease = 0;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick: {
        // A press from the desktop reaches the page's window first, before
        // any widget takes focus from it; one sent to a widget directly
        // arrives there.
        const TTevroLinuxInstallerBaseForm* page = PageOf(watched);
        if (page != nullptr && !page->TakesMousePressAt(static_cast<QInputEvent*>(event)->timestamp())) {
          swallowed_ = watched;
          return true;
        }
        return false;
      }
      case QEvent::MouseButtonRelease:
        // Noted before any click handler runs, so before it shows a page.
        HasRelease = true;
        LastRelease = static_cast<QInputEvent*>(event)->timestamp();
        if (swallowed_ != nullptr && watched == swallowed_) {
          swallowed_.clear();
          return true;
        }
        return false;
      default:
        return false;
    }
  }

private:
  using QObject::QObject;

  static const TTevroLinuxInstallerBaseForm* PageOf(QObject* receiver) {
    if (auto* widget = qobject_cast<QWidget*>(receiver))
      return qobject_cast<const TTevroLinuxInstallerBaseForm*>(widget->window());
    if (auto* window = qobject_cast<QWindow*>(receiver)) {
      for (QWidget* topLevel : QApplication::topLevelWidgets())
        if (topLevel->windowHandle() == window) return qobject_cast<const TTevroLinuxInstallerBaseForm*>(topLevel);
    }
    return nullptr;
  }

  QPointer<QObject> swallowed_;
};

constexpr Qt::WindowStates LargeStates = Qt::WindowMaximized | Qt::WindowFullScreen;

/// Takes a maximised or full-screen window back to its normal state.
class TNormalStateKeeper : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::WindowStateChange) return false;
    auto* window = static_cast<QWidget*>(watched);
    if (window->windowState() & LargeStates) {
      // Later: the desktop finishes its own change first.
      QTimer::singleShot(0, window, [window] {
        if (window->windowState() & LargeStates) window->setWindowState(window->windowState() & ~LargeStates);
      });
    }
    return false;
  }
};

}  // namespace

void KeepFixedSize(QWidget* window) {
  window->setFixedSize(window->size());
  Qt::WindowFlags flags = window->windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (window->windowType() == Qt::Window) flags |= Qt::WindowMinimizeButtonHint;
  window->setWindowFlags(flags & ~(Qt::WindowMaximizeButtonHint | Qt::WindowFullscreenButtonHint));
  window->installEventFilter(new TNormalStateKeeper(window));
}

void KeepSingleLine(QLineEdit* edit) { edit->setValidator(new TSingleLineValidator(edit)); }

void LinkFieldToChoice(QLineEdit* field, QAbstractButton* choice) { new TFieldChoiceLink(field, choice); }

QString KeepProductNamesWhole(const QString& text) {
  // A name counts where it stands as a word or as part of a package
  // directory's name (downloaded_l-tevro-server_4.3.1.6-1), not inside a
  // path or a host name, which must stay as they are when copied.
  static const QRegularExpression names(
      QStringLiteral("(?<![\\p{L}\\p{N}./-])(?:l-tevro-server|tevro-server|tevro-Corvane|tevro-script)"
                     "(?![\\p{L}\\p{N}/-]|\\.[\\p{L}\\p{N}])"));
  QString result;
  qsizetype done = 0;
  for (auto it = names.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    result += QStringView(text).mid(done, match.capturedStart() - done);
    result += match.captured().replace(QLatin1Char('-'), QStringLiteral("-\u2060"));
    done = match.capturedEnd();
  }
  if (done == 0) return text;
  result += QStringView(text).mid(done);
  return result;
}

TPanel::TPanel(QWidget* parent) : QFrame(parent) {}

TInfoImage::TInfoImage(QWidget* parent) : QLabel(parent) {
  // Reached with Tab; a click shows the hint without taking the focus from
  // the field the user is in.
  setFocusPolicy(Qt::TabFocus);
  InstallAccessibleInterfaces();
}

bool TInfoImage::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    // The mouse rests on the icon: the ordinary hint, placed beside its question.
    if (!Hint().isEmpty()) ShowHintOf(this, THintLasting::Ordinary);
    event->accept();
    return true;
  }
  return QLabel::event(event);
}

void TInfoImage::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      event->accept();
      if (!event->isAutoRepeat()) emit clicked();
      return;
    default:
      QLabel::keyPressEvent(event);
  }
}

void TInfoImage::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (!hasFocus()) return;
  QPainter painter(this);
  QStyleOptionFocusRect option;
  option.initFrom(this);
  option.rect = rect();
  style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

void TInfoImage::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    event->accept();
    return;
  }
  QLabel::mousePressEvent(event);
}

void TInfoImage::mouseReleaseEvent(QMouseEvent* event) {
  // A click is complete on release; a hint shown on the press would be
  // closed again by the release that follows it.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    event->accept();
    emit clicked();
    return;
  }
  QLabel::mouseReleaseEvent(event);
}

int RoundHalfToEven(double value) {
  const double lower = std::floor(value);
  const double fraction = value - lower;
  double result = lower;
  if (fraction > 0.5) {
    result = lower + 1.0;
  } else if (fraction == 0.5) {
    result = std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
  }
  return static_cast<int>(result);
}

void ShowInPlaceOf(QWidget* next, QWidget* current) {
  // Geometry first, then show: the page appears at once in its final place
  // (on some desktops a window shown first and moved later flickers).
  next->resize(next->width(), current->height());
  next->move(current->pos().x(), next->pos().y());
  next->move(next->pos().x(), current->pos().y());
  next->resize(current->width(), next->height());
  next->show();
  current->hide();
}

void CenterOnScreen(QWidget* window) {
  QScreen* screen = window->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->geometry();
  const int left = area.x() + RoundHalfToEven((area.width() - window->width()) * 0.5);
  const int top = area.y() + RoundHalfToEven((area.height() - window->height()) * 0.5);
  window->move(left, top);
}

void CenterOverForm(QWidget* window, QWidget* reference) {
  const int left =
      RoundHalfToEven(reference->width() * 0.5) + reference->pos().x() - RoundHalfToEven(window->width() * 0.5);
  const int top =
      RoundHalfToEven(reference->height() * 0.5) + reference->pos().y() - RoundHalfToEven(window->height() * 0.5);
  // A window wider or taller than its reference stays on the reference's
  // screen: centred over a page at the screen's edge it would begin outside.
  QScreen* screen = reference->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    window->move(left, top);
    return;
  }
  const QRect area = screen->availableGeometry();
  window->move(std::max(area.x(), std::min(left, area.x() + area.width() - window->width())),
               std::max(area.y(), std::min(top, area.y() + area.height() - window->height())));
}

int ButtonWidthForCaption(const QPushButton* button, const QString& caption) {
  return button->fontMetrics().horizontalAdvance(caption) + ButtonCaptionPadding;
}

void SetButtonCaption(QPushButton* button, const QString& caption) {
  button->setText(caption);
  button->setMinimumWidth(0);
  const int height =
      button->height() > 0 && button->testAttribute(Qt::WA_Resized) ? button->height() : button->sizeHint().height();
  button->resize(ButtonWidthForCaption(button, caption), height);
}

void SetButtonCaption(QPushButton* button, const std::string& caption) { SetButtonCaption(button, QStr(caption)); }

void PlaceInfoImage(TInfoImage* image, const QWidget* panel) {
  image->move(panel->x() + panel->width() + InfoImageLeftSpacing, panel->y());
}

QPoint InfoHintPosition(const TInfoImage* image) { return image->mapToGlobal(QPoint(1, 1)); }

void LimitApplicationFontToPageDesign() {
  QFont font = QApplication::font();
  if (font.pointSizeF() > PageDesignFontPointSize) {
    font.setPointSizeF(PageDesignFontPointSize);
  } else if (font.pointSizeF() <= 0 && font.pixelSize() > PageDesignFontPixelSize) {
    font.setPixelSize(PageDesignFontPixelSize);
  } else {
    return;
  }
  QApplication::setFont(font);
}

void RequestActivation(QWidget* window) {
  window->activateWindow();
  // The offscreen platform of the tests keeps no stacking order.
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) window->raise();
}

void ReturnActivationTo(QWidget* window) {
  // Later, once the hidden window's deactivation has arrived.
  QTimer::singleShot(0, window, [window] {
    const QWidget* active = QApplication::activeWindow();
    if (window->isVisible() && window->isEnabled() && (active == nullptr || !active->isVisible()) &&
        QApplication::activeModalWidget() == nullptr)
      RequestActivation(window);
  });
}

bool LoadInfoPicture(QLabel* icon) {
  if (LoadProgramPicture(icon, InfoImageFileName)) return true;
  const QIcon fallback = icon->style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, icon);
  icon->setPixmap(fallback.pixmap(QSize(InfoImageSize, InfoImageSize), icon->devicePixelRatioF()));
  return false;
}

QString HighDensityFileName(const QString& fileName) {
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
  if (dot <= slash + 1) return fileName + QStringLiteral("@2x");
  return fileName.left(dot) + QStringLiteral("@2x") + fileName.mid(dot);
}

bool LoadProgramPicture(QLabel* label, const char* fileName) {
  const QString path = QStr(ProgramDirectory()) + QLatin1Char('/') + QLatin1String(fileName);
  bool found = false;
  // A screen of high density (two or more device pixels to a pixel, or a
  // fraction between one and two) takes the picture drawn at twice the size
  // when it is there, as the toolkit does for its icons; else the plain one.
  if (std::ceil(label->devicePixelRatioF()) >= 2.0) {
    QPixmap sharp = CachedPicture(HighDensityFileName(path), found);
    if (found) {
      sharp.setDevicePixelRatio(2.0);
      label->setPixmap(sharp);
      return true;
    }
  }
  const QPixmap pixmap = CachedPicture(path, found);
  if (!found) {
    label->clear();
    LogIfOpen("Picture file not found or not readable: " + StdStr(path), 3);
    return false;
  }
  label->setPixmap(pixmap);
  return true;
}

// --- activation guard -------------------------------------------------------

TCloseRefusal::TCloseRefusal() { QCoreApplication::instance()->installEventFilter(this); }

TCloseRefusal::~TCloseRefusal() { QCoreApplication::instance()->removeEventFilter(this); }

bool TCloseRefusal::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Close) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr || !widget->isWindow() || qobject_cast<QDialog*>(widget) != nullptr) return false;
  event->ignore();
  return true;
}

TUserInputDropper::TUserInputDropper(QWidget* own) : own_(own) {
  QCoreApplication::instance()->installEventFilter(this);
}

TUserInputDropper::~TUserInputDropper() { QCoreApplication::instance()->removeEventFilter(this); }

bool TUserInputDropper::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
      return !Owned(watched);
    default:
      return false;
  }
}

bool TUserInputDropper::Owned(QObject* receiver) const {
  if (own_ == nullptr) return false;
  if (auto* widget = qobject_cast<QWidget*>(receiver)) return widget->window() == own_;
  if (auto* window = qobject_cast<QWindow*>(receiver)) return window == own_->windowHandle();
  return false;
}

void TKeepWindowsResponsive::KeepResponsive() {
  // Excluding user input would only postpone it until the next event loop
  // (a message box's); so let it come and drop it.
  const TUserInputDropper dropper(own_);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

QWidget* MessageBoxParent() {
  QWidget* active = QApplication::activeWindow();
  if (active != nullptr && active->isVisible() && !(active->windowType() == Qt::ToolTip)) return active;
  QWidget* onTop = nullptr;
  QWidget* any = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (!widget->isVisible() || widget->windowType() == Qt::ToolTip || widget->windowType() == Qt::Popup) continue;
    if (any == nullptr) any = widget;
    if (widget->windowFlags() & Qt::WindowStaysOnTopHint) onTop = widget;
  }
  return onTop != nullptr ? onTop : any;
}

void TActivationGuard::Run(QWidget* page, const std::function<void()>& show) {
  ++depth_;
  show();
  --depth_;
  if (depth_ == 0) {
    // When the box took the activation away and the page has not had it back
    // yet, the coming activation only returns from the box.
    skipNext_ = deactivatedInside_ && page != nullptr && !page->isActiveWindow();
    deactivatedInside_ = false;
    // Give the page its activation back: not every desktop returns it to
    // the window below a closed box (a bare X server returns it to none).
    // Later, so that a page the caller hides right away is left alone.
    if (skipNext_) {
      QTimer::singleShot(0, page, [page] {
        // Only when no window has the activation: never take it from
        // another modal window or from a window the user went to.
        if (page->isVisible() && QApplication::activeWindow() == nullptr &&
            QApplication::activeModalWidget() == nullptr)
          RequestActivation(page);
      });
    }
  }
}

bool TActivationGuard::TakeActivation() {
  if (depth_ > 0) return false;
  if (skipNext_ || leftProgram_) {
    skipNext_ = false;
    leftProgram_ = false;
    return false;
  }
  return true;
}

void TActivationGuard::NoteDeactivation() {
  if (depth_ > 0) {
    deactivatedInside_ = true;
    return;
  }
  leftProgram_ = QApplication::activeWindow() == nullptr;
}

void TActivationGuard::Reset() {
  if (depth_ == 0) {
    skipNext_ = false;
    deactivatedInside_ = false;
    leftProgram_ = false;
  }
}

// --- page base ----------------------------------------------------------------

TTevroLinuxInstallerBaseForm::TTevroLinuxInstallerBaseForm(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  // Every page has the size of the one it replaces, which is the welcome
  // page's 675 x 450 (the positions of the pages are made for it).
  resize(PageWidth, PageHeight);
  KeepFixedSize(this);
  BackgroundImage = new QLabel(this);
  BackgroundImage->setObjectName(QStringLiteral("BackgroundImage"));
  BackgroundImage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  BackgroundImage->setGeometry(BackgroundLeftSpacing, BackgroundTopSpacing, width() - BackgroundLeftSpacing,
                               height() - BackgroundTopSpacing);
  BtnNext = new QPushButton(this);
  BtnNext->setObjectName(QStringLiteral("BtnNext"));
  connect(BtnNext, &QPushButton::clicked, this, [this] { BtnNextClick(); });
  Keyboard = new TKeyboardNavigation(this);
  Keyboard->ReturnButton = BtnNext;
  TDoubleClickGuard::Instance();
}

bool TTevroLinuxInstallerBaseForm::TakesMousePressAt(quint64 timestamp) const {
  if (!shownByClick_ || timestamp < shownAt_) return true;
  const auto interval = static_cast<quint64>(std::max(0, QGuiApplication::styleHints()->mouseDoubleClickInterval()));
  return timestamp - shownAt_ >= interval;
}

TTevroLinuxInstallerBaseForm::~TTevroLinuxInstallerBaseForm() = default;

void TTevroLinuxInstallerBaseForm::FormCreate() { SetFormSize(); }

void TTevroLinuxInstallerBaseForm::FormActivate() { LayoutPage(this); }

void TTevroLinuxInstallerBaseForm::SetFormSize() { resize(PageWidth, PageHeight); }

void TTevroLinuxInstallerBaseForm::SetBackgroundImage() {
  LoadProgramPicture(BackgroundImage, BackgroundImageFileName);
  BackgroundImage->setGeometry(BackgroundLeftSpacing, BackgroundTopSpacing, width() - BackgroundLeftSpacing,
                               height() - BackgroundTopSpacing);
  BackgroundImage->lower();
}

void TTevroLinuxInstallerBaseForm::SetPanelLayout(TPanel* panel) {
  panel->setGeometry(PanelLeft, panel->y(), PanelWidth, panel->height());
  panel->setAutoFillBackground(true);
  QPalette palette = panel->palette();
  palette.setColor(QPalette::Window, QApplication::palette().color(QPalette::Window));
  panel->setPalette(palette);
}

void TTevroLinuxInstallerBaseForm::SetInfoImageLayout(TInfoImage* image) {
  image->resize(InfoImageSize, InfoImageSize);
  image->setAlignment(Qt::AlignCenter);
  LoadInfoPicture(image);
  if (!image->ShowsHintOnClick) {
    image->ShowsHintOnClick = true;
    QObject::connect(image, &TInfoImage::clicked, image, [image] { ShowInfoHint(image); });
  }
}

void TTevroLinuxInstallerBaseForm::ShowInfoHint(TInfoImage* sender) {
  if (sender == nullptr || !sender->isVisible()) return;
  ShowHintOf(sender, THintLasting::UntilDismissed);
}

void TTevroLinuxInstallerBaseForm::LayoutPage(QWidget* page) {
  if (auto* form = qobject_cast<TTevroLinuxInstallerBaseForm*>(page)) form->SetBackgroundImage();
  const QList<QWidget*> components = page->findChildren<QWidget*>();
  for (QWidget* component : components) {
    if (typeid(*component) == typeid(TPanel)) {
      // Panels inside another panel keep the place their panel gives them.
      if (component->parentWidget() == page) SetPanelLayout(static_cast<TPanel*>(component));
    } else if (typeid(*component) == typeid(TInfoImage) && component->objectName().startsWith(QLatin1String("Info"))) {
      SetInfoImageLayout(static_cast<TInfoImage*>(component));
    }
  }
  if (auto* form = qobject_cast<TTevroLinuxInstallerBaseForm*>(page)) form->AddBottomBar();
}

void TTevroLinuxInstallerBaseForm::AddBottomBar() {
  if (BottomBar == nullptr) {
    BottomBar = new QFrame(this);
    BottomBar->setObjectName(QStringLiteral("BottomBar"));
    BottomBar->setFrameShape(QFrame::NoFrame);
    BottomBar->setAutoFillBackground(true);
    QPalette palette = BottomBar->palette();
    palette.setColor(QPalette::Window, QColor(BottomBarRed, BottomBarGreen, BottomBarBlue));
    BottomBar->setPalette(palette);
    BottomBar->show();
  }
  BottomBar->setGeometry(0, height() - BottomBarDistanceFromBottom, width(), BottomBarHeight);
  BottomBar->raise();
}

void TTevroLinuxInstallerBaseForm::ShowGuardedMessage(const std::string& text) {
  RunGuarded([&text] { UserDialogs().ShowMessage(text); });
}

void TTevroLinuxInstallerBaseForm::RunGuarded(const std::function<void()>& show) { guard_.Run(this, show); }

bool TTevroLinuxInstallerBaseForm::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::WindowActivate:
      if (isVisible() && guard_.TakeActivation()) {
        ++activationCount_;
        FormActivate();
      }
      if (isVisible()) Keyboard->Activated();
      break;
    case QEvent::WindowDeactivate:
      if (isVisible()) guard_.NoteDeactivation();
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

void TTevroLinuxInstallerBaseForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) {
    guard_.Reset();
    // The click (if any) that showed the page: the release noted last.
    const TDoubleClickGuard* clicks = TDoubleClickGuard::Instance();
    shownByClick_ = clicks != nullptr && clicks->HasRelease;
    shownAt_ = shownByClick_ ? clicks->LastRelease : 0;
    Keyboard->Shown();
    RequestActivation(this);
  }
}

void TTevroLinuxInstallerBaseForm::hideEvent(QHideEvent* event) {
  guard_.Reset();
  QWidget::hideEvent(event);
}

void TTevroLinuxInstallerBaseForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  BackgroundImage->setGeometry(BackgroundLeftSpacing, BackgroundTopSpacing, width() - BackgroundLeftSpacing,
                               height() - BackgroundTopSpacing);
  if (BottomBar != nullptr) BottomBar->setGeometry(0, height() - BottomBarDistanceFromBottom, width(), BottomBarHeight);
}
