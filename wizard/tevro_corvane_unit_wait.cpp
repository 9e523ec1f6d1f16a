#include "tevro_corvane_unit_wait.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSocketNotifier>
#include <QTextOption>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "TevroLinuxInstaller_Accessibility.h"
#include "TevroLinuxInstaller_BaseForm.h"
#include "TevroLinuxInstaller_LanguageObject.h"
#include "TevroLinuxInstaller_ResourceStrings.h"
#include "TevroLinuxInstaller_Stop.h"
#include "TevroLinuxInstaller_Text.h"
#include "tevro_corvane_pages.h"
#include "tevro_corvane_unit_overview.h"
#include "tevro_corvane_unit_password.h"
#include "tevrocorvane_Installation.h"
#include "tevrocorvane_QueryData.h"
#include "tevrocorvane_RunRecord.h"
#include "tevrocorvane_SupportReport.h"
#include "tevrocorvane_Unattended.h"
#include "tvlog.h"
#include "tvuserdialogs.h"

TWaitProgress::TWaitProgress(QWidget* ownWindow, QLabel* label)
    : TKeepWindowsResponsive(ownWindow), ownWindow_(ownWindow), label_(label) {}

void TWaitProgress::ShowText(const std::string& text) {
  if (label_ != nullptr) SetStatusText(label_, KeepProductNamesWhole(QStr(text)));
}

void TWaitProgress::StepStarted(TInstallStep step, const std::string& /*detail*/) {
  if (StepChanged) StepChanged(step, false, TStepOutcome::Done);
}

void TWaitProgress::StepFinished(TInstallStep step, TStepOutcome outcome) {
  if (StepChanged) StepChanged(step, true, outcome);
}

int TWaitProgress::WaitForChild(pollfd* fds, nfds_t count, int timeoutMs) {
  // What is ready already needs no loop (a child that prints fast).
  const int ready = poll(fds, count, 0);
  if (ready != 0 || timeoutMs == 0) return ready;
  QEventLoop loop;
  std::vector<std::unique_ptr<QSocketNotifier>> notifiers;
  const auto watch = [&](int fd, QSocketNotifier::Type type) {
    auto notifier = std::make_unique<QSocketNotifier>(fd, type);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    notifiers.push_back(std::move(notifier));
  };
  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].fd < 0) continue;
    if (fds[i].events & POLLIN) watch(fds[i].fd, QSocketNotifier::Read);
    if (fds[i].events & POLLOUT) watch(fds[i].fd, QSocketNotifier::Write);
  }
  QTimer idle;
  idle.setSingleShot(true);
  QObject::connect(&idle, &QTimer::timeout, &loop, &QEventLoop::quit);
  if (timeoutMs > 0) idle.start(timeoutMs);
  {
    const TUserInputDropper dropper(ownWindow_);
    loop.exec();
  }
  return poll(fds, count, 0);
}

namespace {

constexpr int WaitPageWidth = 560;
constexpr int LabelHeight = 83;  // the run's texts keep the height they always had
// The page stays within this height (a 1024x768 console, less its panel);
// what does not fit scrolls. The window's frame is allowed for on smaller
// screens.
constexpr int MaxPageHeight = 740;
constexpr int FrameAllowance = 28;
constexpr int RefreshMs = 200;  // the page follows the run at least this often

const std::string& Text(std::string_view identifier) { return ResourceText(ExecuterCatalogue, identifier); }

QLabel* PlainLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  // Names from servers and package directories are shown as text, never as markup.
  label->setTextFormat(Qt::PlainText);
  return label;
}

QPlainTextEdit* LogView(QWidget* parent, const char* name, int lines) {
  auto* view = new QPlainTextEdit(parent);
  view->setObjectName(QString::fromLatin1(name));
  view->setReadOnly(true);
  view->setLineWrapMode(QPlainTextEdit::NoWrap);
  view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // Beyond 5000 lines the oldest are removed from the top, so a long run cannot grow the view
  // without limit.
  view->setMaximumBlockCount(5000);
  view->setFixedHeight(view->fontMetrics().lineSpacing() * lines + 12);
  return view;
}

const char* StateIdentifier(TStepState state) {
  switch (state) {
    case TStepState::Pending:
      return "rsstatepending";
    case TStepState::Running:
      return "rsstaterunning";
    case TStepState::Done:
      return "rsstatedone";
    case TStepState::Failed:
      return "rsstatefailed";
    case TStepState::Skipped:
      return "rsstateskipped";
  }
  return "rsstatepending";
}

/// Said in words and in a mark, so that colour is never the only sign.
QString StateText(TStepState state) {
  // Indexed by the numeric value of TStepState, so the marks must stand in the order of the enum's
  // values. A new state needs an entry here as well as in StateIdentifier, or the index runs past
  // the end.
  static const char* const marks[] = {"\u25cb ", "\u25b6 ", "\u2713 ", "\u2717 ", "\u2013 "};
  return QString::fromUtf8(marks[static_cast<int>(state)]) + QStr(Text(StateIdentifier(state)));
}

/// The step's name, with what it works on (a package by its name and
/// version, not by the directory the run keeps it in).
std::string StepTitle(const TStepRow& step) {
  std::string name = Text(StepTextIdentifier(step.Step));
  if (!step.Detail.empty()) name += " (" + ShownPackageDirectory(step.Detail) + ")";
  return name;
}

// Gives the number without a unit, with one decimal: 1536 bytes become "1.5".
QString KiB(uint64_t bytes) { return QString::number(static_cast<double>(bytes) / 1024.0, 'f', 1); }

}  // namespace

TWait::TWait(QWidget* parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
  setObjectName("Wait");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 0, 12, 12);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  LabelWait = new QLabel(this);
  LabelWait->setObjectName("LabelWait");
  LabelWait->setTextFormat(Qt::PlainText);
  LabelWait->setAlignment(Qt::AlignCenter);
  LabelWait->setWordWrap(true);
  LabelWait->setFixedSize(WaitPageWidth - 24, LabelHeight);
  // The status line has the focus while the run goes on; Tab comes back to it.
  LabelWait->setFocusPolicy(Qt::TabFocus);
  AnnounceAsStatus(LabelWait);
  layout->addWidget(LabelWait);

  // Everything below the run's texts scrolls once it would make the page
  // taller than a small screen has room for (FitToScreen).
  ScrollBody = new QScrollArea(this);
  ScrollBody->setObjectName("ScrollBody");
  ScrollBody->setFrameShape(QFrame::NoFrame);
  ScrollBody->setWidgetResizable(true);
  ScrollBody->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Tab goes from the status line to Details, not to the area around it.
  ScrollBody->setFocusPolicy(Qt::NoFocus);
  auto* content = new QWidget(ScrollBody);
  content->setObjectName("BodyContent");
  auto* body = new QVBoxLayout(content);
  body->setContentsMargins(0, 0, 0, 0);
  ScrollBody->setWidget(content);
  layout->addWidget(ScrollBody);

  PanelSteps = new QWidget(content);
  PanelSteps->setObjectName("PanelSteps");
  auto* grid = new QGridLayout(PanelSteps);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(12);
  grid->setColumnStretch(1, 1);
  body->addWidget(PanelSteps);

  auto* download = new QHBoxLayout();
  ProgressDownload = new QProgressBar(this);
  ProgressDownload->setObjectName("ProgressDownload");
  ProgressDownload->setFixedWidth(180);
  // Nothing to show before the first download; the row keeps its place.
  QSizePolicy keepsPlace = ProgressDownload->sizePolicy();
  keepsPlace.setRetainSizeWhenHidden(true);
  ProgressDownload->setSizePolicy(keepsPlace);
  ProgressDownload->hide();
  LabelDownload = PlainLabel(this, "LabelDownload");
  // A long file name wraps rather than running under the step's position.
  LabelDownload->setWordWrap(true);
  LabelStep = PlainLabel(this, "LabelStep");
  LabelStep->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  download->addWidget(ProgressDownload);
  download->addWidget(LabelDownload, 1);
  download->addWidget(LabelStep);
  body->addLayout(download);
  LabelElapsed = PlainLabel(this, "LabelElapsed");
  body->addWidget(LabelElapsed);

  PanelFailure = new QWidget(this);
  PanelFailure->setObjectName("PanelFailure");
  auto* failure = new QVBoxLayout(PanelFailure);
  failure->setContentsMargins(0, 0, 0, 0);
  LabelErrorOutput = PlainLabel(PanelFailure, "LabelErrorOutput");
  MemoErrorOutput = LogView(PanelFailure, "MemoErrorOutput", 6);
  // Read without scrolling sideways: long command lines wrap.
  MemoErrorOutput->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  MemoErrorOutput->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  MemoErrorOutput->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  LabelLogFiles = PlainLabel(PanelFailure, "LabelLogFiles");
  LabelLogFiles->setTextInteractionFlags(Qt::TextSelectableByMouse);
  BtnCopyLogPaths = new QPushButton(PanelFailure);
  BtnCopyLogPaths->setObjectName("BtnCopyLogPaths");
  failure->addWidget(LabelErrorOutput);
  failure->addWidget(MemoErrorOutput);
  failure->addWidget(LabelLogFiles);
  failure->addWidget(BtnCopyLogPaths, 0, Qt::AlignLeft);
  PanelFailure->hide();
  body->addWidget(PanelFailure);

  BtnDetails = new QToolButton(this);
  BtnDetails->setObjectName("BtnDetails");
  MakeExpander(BtnDetails);
  BtnDetails->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  BtnDetails->setArrowType(Qt::RightArrow);
  MemoDetails = LogView(this, "MemoDetails", 12);
  MemoDetails->setFixedWidth(WaitPageWidth - 24);
  MemoDetails->hide();
  body->addWidget(BtnDetails, 0, Qt::AlignLeft);
  body->addWidget(MemoDetails);
  connect(BtnDetails, &QToolButton::toggled, this, [this](bool open) {
    BtnDetails->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    MemoDetails->setVisible(open);
    if (open) MemoDetails->verticalScrollBar()->setValue(MemoDetails->verticalScrollBar()->maximum());
    FitToScreen();
    if (open) ScrollBody->ensureWidgetVisible(MemoDetails);
  });
  connect(BtnCopyLogPaths, &QPushButton::clicked, this, [this] { CopyLogPaths(); });

  // While the run goes on: Stop, which asks first, on the page itself (a
  // box of its own would run an event loop inside the run).
  PanelStop = new QWidget(this);
  PanelStop->setObjectName("PanelStop");
  auto* stop = new QHBoxLayout(PanelStop);
  stop->setContentsMargins(0, 0, 0, 0);
  BtnStop = new QPushButton(PanelStop);
  BtnStop->setObjectName("BtnStop");
  LabelStopQuestion = PlainLabel(PanelStop, "LabelStopQuestion");
  LabelStopQuestion->setWordWrap(true);
  BtnStopYes = new QPushButton(PanelStop);
  BtnStopYes->setObjectName("BtnStopYes");
  BtnStopNo = new QPushButton(PanelStop);
  BtnStopNo->setObjectName("BtnStopNo");
  stop->addWidget(BtnStop);
  stop->addWidget(LabelStopQuestion, 1);
  stop->addWidget(BtnStopYes);
  stop->addWidget(BtnStopNo);
  LabelStopQuestion->hide();
  BtnStopYes->hide();
  BtnStopNo->hide();
  PanelStop->hide();
  layout->addWidget(PanelStop);
  connect(BtnStop, &QPushButton::clicked, this, [this] { AskToStop(); });
  connect(BtnStopYes, &QPushButton::clicked, this, [this] { StopTheRun(); });
  connect(BtnStopNo, &QPushButton::clicked, this, [this] { GoOn(); });

  // Once the run is over: what the user can do with its result.
  PanelResult = new QWidget(this);
  PanelResult->setObjectName("PanelResult");
  auto* result = new QHBoxLayout(PanelResult);
  result->setContentsMargins(0, 0, 0, 0);
  BtnSaveReport = new QPushButton(PanelResult);
  BtnSaveReport->setObjectName("BtnSaveReport");
  BtnRetry = new QPushButton(PanelResult);
  BtnRetry->setObjectName("BtnRetry");
  BtnBackToOverview = new QPushButton(PanelResult);
  BtnBackToOverview->setObjectName("BtnBackToOverview");
  BtnClose = new QPushButton(PanelResult);
  BtnClose->setObjectName("BtnClose");
  result->addWidget(BtnSaveReport);
  result->addWidget(BtnRetry);
  result->addWidget(BtnBackToOverview);
  result->addStretch(1);
  result->addWidget(BtnClose);
  PanelResult->hide();
  layout->addWidget(PanelResult);
  connect(BtnSaveReport, &QPushButton::clicked, this, [this] { SaveReport(); });
  connect(BtnRetry, &QPushButton::clicked, this, [this] { Retry(); });
  connect(BtnBackToOverview, &QPushButton::clicked, this, [this] { BackToTheOverview(); });
  connect(BtnClose, &QPushButton::clicked, this, [this] { close(); });

  RefreshTimer = new QTimer(this);
  RefreshTimer->setInterval(RefreshMs);
  connect(RefreshTimer, &QTimer::timeout, this, [this] { Refresh(); });
  SetCaptions();
  FitToScreen();
}

int TWait::BodyHeight() const {
  QWidget* content = ScrollBody->widget();
  content->layout()->activate();
  // Wrapped step names, notes and download texts are as tall as the width
  // makes them.
  return content->hasHeightForWidth() ? content->heightForWidth(content->width()) : content->sizeHint().height();
}

void TWait::FitToScreen() {
  QWidget* content = ScrollBody->widget();
  content->setFixedWidth(WaitPageWidth - 24);
  const int wanted = BodyHeight();
  FittedHeight = wanted;
  int room = MaxPageHeight;
  if (const QScreen* shownOn = screen()) room = std::min(room, shownOn->availableGeometry().height() - FrameAllowance);
  const QMargins margins = layout()->contentsMargins();
  // The row of Stop or of the result page's buttons stays below the area.
  int rows = 0;
  for (const QWidget* row : {static_cast<QWidget*>(PanelStop), static_cast<QWidget*>(PanelResult)})
    if (row != nullptr && !row->isHidden()) rows += row->sizeHint().height() + layout()->spacing();
  const int bodyRoom =
      std::max(LabelHeight, room - LabelHeight - layout()->spacing() - margins.top() - margins.bottom() - rows);
  const bool scrolls = wanted > bodyRoom;
  ScrollBody->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  ScrollBody->setFixedSize(content->width() + (scrolls ? ScrollBody->verticalScrollBar()->sizeHint().width() : 0),
                           std::min(wanted, bodyRoom));
  adjustSize();
}

void TWait::SetCaptions() {
  BtnDetails->setText(QStr(Text("rsdetails")));
  LabelErrorOutput->setText(QStr(Text("rserroroutput")));
  SetButtonCaption(BtnCopyLogPaths, Text("rscopylogpaths"));
  SetButtonCaption(BtnStop, Text("rsstop"));
  LabelStopQuestion->setText(QStr(Text("rsstopquestion")));
  SetButtonCaption(BtnStopYes, Text("rsstopyes"));
  SetButtonCaption(BtnStopNo, Text("rsstopno"));
  SetButtonCaption(BtnSaveReport, Text("rssavereport"));
  SetButtonCaption(BtnRetry, Text("rsretry"));
  SetButtonCaption(BtnBackToOverview, Text("rsbacktooverview"));
  SetButtonCaption(BtnClose, Text("rsclose"));
  // The window keeps the program's title; screen readers hear what it is for.
  setAccessibleName(QGuiApplication::applicationDisplayName() + QStr(PunctuationMark(":")) + " " +
                    QStr(Text("rswaitpurpose")));
  MemoDetails->setAccessibleName(QStr(Text("rsdetailslog")));
  MemoErrorOutput->setAccessibleName(SpokenText(LabelErrorOutput->text()));
  if (ProgressDownload->accessibleName().isEmpty()) ProgressDownload->setAccessibleName(QStr(Text("rsnodownload")));
}

void TWait::AnnounceStep(TInstallStep step, bool ended, TStepOutcome outcome) {
  if (!StepList || (step == TInstallStep::PackageManager && !PackageManagerStep)) return;
  // A step is said as it starts; of its end only a failure.
  if (ended && outcome != TStepOutcome::Failed) return;
  // Its row: the latest of the step that has begun.
  const std::vector<TStepRow>& rows = StepList->Rows();
  size_t at = rows.size();
  for (size_t i = rows.size(); i-- > 0;)
    if (rows[i].Step == step && rows[i].State != TStepState::Pending) {
      at = i;
      break;
    }
  if (at == rows.size()) return;
  std::string said = FillPlaceholders(Text("rsstepposition"), {std::to_string(at + 1), std::to_string(rows.size())}) +
                     PunctuationMark(":") + " " + StepTitle(rows[at]);
  if (ended) said += ", " + Text("rsstatefailed");
  AnnounceStatus(LabelWait, KeepProductNamesWhole(QStr(said)));
}

void TWait::BuildStepRows() {
  auto* grid = static_cast<QGridLayout*>(PanelSteps->layout());
  for (const TWaitStepRow& row : StepRows) {
    delete row.State;
    delete row.Name;
    delete row.Time;
  }
  StepRows.clear();
  if (!StepList) return;
  for (size_t i = 0; i < StepList->Rows().size(); ++i) {
    TWaitStepRow row{PlainLabel(PanelSteps, "LabelStepState"), PlainLabel(PanelSteps, "LabelStepName"),
                     PlainLabel(PanelSteps, "LabelStepTime")};
    row.Name->setWordWrap(true);
    row.Time->setAlignment(Qt::AlignRight | Qt::AlignTop);
    row.State->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const int at = static_cast<int>(i);
    grid->addWidget(row.State, at, 0);
    grid->addWidget(row.Name, at, 1);
    grid->addWidget(row.Time, at, 2);
    // Shown now, not later by the layout: the page's height counts them.
    row.State->show();
    row.Name->show();
    row.Time->show();
    StepRows.push_back(row);
  }
  ShownRows = StepList->Rows().size();
}

void TWait::Refresh() {
  if (!StepList) return;
  const bool rebuilt = ShownRows != StepList->Rows().size();
  if (rebuilt) BuildStepRows();
  const TStepRow* running = StepList->RunningStep();
  for (size_t i = 0; i < StepRows.size(); ++i) {
    const TStepRow& step = StepList->Rows()[i];
    std::string name = StepTitle(step);
    for (const std::string& note : step.Notes) name += "\n" + note;
    StepRows[i].Name->setText(KeepProductNamesWhole(QStr(name)));
    StepRows[i].State->setText(StateText(step.State));
    const double seconds = step.State == TStepState::Running
                               ? std::chrono::duration<double>(std::chrono::steady_clock::now() - step.Started).count()
                               : step.Seconds;
    StepRows[i].Time->setText(seconds < 0 ? QString() : QStr(FormatDuration(seconds)));
    const bool strong = &step == running || step.State == TStepState::Failed;
    QFont font = StepRows[i].Name->font();
    font.setBold(strong);
    StepRows[i].Name->setFont(font);
    StepRows[i].State->setStyleSheet(step.State == TStepState::Failed ? QStringLiteral("color: #b00020")
                                     : step.State == TStepState::Done ? QStringLiteral("color: #1b6e1b")
                                                                      : QString());
  }

  const auto [reached, of] = StepList->Position();
  LabelStep->setText(QStr(FillPlaceholders(Text("rsstepposition"), {std::to_string(reached), std::to_string(of)})));

  if (const TDownloadProgress* download = StepList->Download()) {
    ProgressDownload->show();
    const auto now = std::chrono::steady_clock::now();
    if (download->Url != DownloadUrl) {
      DownloadUrl = download->Url;
      DownloadStart = now;
      DownloadStartBytes = download->Bytes;
      DownloadRate = 0;
    }
    const double seconds = std::chrono::duration<double>(now - DownloadStart).count();
    // The rate of a finished download stays as it was at its end.
    if (!download->Finished || DownloadRate == 0)
      DownloadRate = seconds > 0.05 ? static_cast<double>(download->Bytes - DownloadStartBytes) / seconds : 0;
    const double rate = DownloadRate;
    const QString name = QStr(download->Url.substr(download->Url.find_last_of('/', download->Url.size() - 2) + 1));
    const QString rateText = KiB(static_cast<uint64_t>(rate));
    // Named by what it fetches; its value changes are heard as it moves.
    const QString barName = QStr(FillPlaceholders(Text("rsdownloadbar"), {StdStr(name)}));
    if (ProgressDownload->accessibleName() != barName) ProgressDownload->setAccessibleName(barName);
    if (StepList->RunOver() && !download->Finished) {
      // A download that broke off: the bar stops where it stood.
      ProgressDownload->setRange(0, 100);
      ProgressDownload->setValue(std::max(0, download->Percent()));
      LabelDownload->setText(
          QStr(FillPlaceholders(Text("rsdownloadstopped"), {StdStr(name), StdStr(KiB(download->Bytes))})));
    } else if (download->Percent() >= 0 || download->Finished) {
      ProgressDownload->setRange(0, 100);  // a busy bar stops when its download ended
      ProgressDownload->setValue(download->Percent());
      LabelDownload->setText(
          QStr(FillPlaceholders(Text("rsdownloadknown"), {StdStr(name), StdStr(KiB(download->Bytes)),
                                                          StdStr(KiB(download->TotalBytes)), StdStr(rateText)})));
    } else {
      ProgressDownload->setRange(0, 0);  // busy: the length is not known
      LabelDownload->setText(QStr(
          FillPlaceholders(Text("rsdownloadunknown"), {StdStr(name), StdStr(KiB(download->Bytes)), StdStr(rateText)})));
    }
  }
  LabelElapsed->setText(QStr(FillPlaceholders(Text("rselapsed"), {FormatDuration(StepList->ElapsedSeconds())})));

  FollowLogs();

  // A first pass that failed is only marked in the list: the retry may
  // still succeed. A failed run shows what went wrong and where to read
  // more: every failed step under its name, first its cause, then its
  // failed command's output (a step can fail without one, as a listing
  // without a package).
  if (StepList->RunOver() && !StepList->RunSucceeded() && PanelFailure->isHidden()) {
    MemoErrorOutput->setPlainText(QStr(StepList->FailureReport(StepTitle)));
    const std::string shownLog = ShownProgramLogName();
    const std::string logFile = shownLog.empty() ? Text("rsnologfile") : shownLog;
    LabelLogFiles->setText(QStr(Text("rslog") + "\n" + ScriptLogFile + "\n" + logFile));
    PanelFailure->setVisible(true);
    FitToScreen();
  } else if (rebuilt || BodyHeight() != FittedHeight) {
    // New rows, or a text that now takes another line.
    FitToScreen();
  }
}

void TWait::FollowLogs() {
  const bool atEnd = MemoDetails->verticalScrollBar()->value() >= MemoDetails->verticalScrollBar()->maximum() - 2;
  bool added = false;
  if (ProgramLog)
    for (const std::string& line : ProgramLog->NewLines()) {
      MemoDetails->appendPlainText(QStr(line));
      added = true;
    }
  // What the setup script adds to its own log, when the wizard may read it.
  if (ScriptLog)
    for (const std::string& line : ScriptLog->NewLines()) {
      MemoDetails->appendPlainText(QStr(FillPlaceholders(Text("rsscriptlog"), {MaskRunSecrets(line)})));
      added = true;
    }
  if (!added) return;
  // Appending moves the view to the end of the last line; lines are read from their start.
  MemoDetails->horizontalScrollBar()->setValue(0);
  if (atEnd) MemoDetails->verticalScrollBar()->setValue(MemoDetails->verticalScrollBar()->maximum());
}

void TWait::CopyLogPaths() {
  const std::string logFile = ShownProgramLogName();
  QGuiApplication::clipboard()->setText(QStr(ScriptLogFile + (logFile.empty() ? "" : "\n" + logFile)));
}

TWait::~TWait() = default;

bool TWait::event(QEvent* e) {
  const bool handled = QWidget::event(e);
  // On the first activation this call returns only when the installation is over, so the base
  // class handles the event beforehand.
  if (e->type() == QEvent::WindowActivate) FormActivate();
  return handled;
}

// Asking for activation here is what leads to the WindowActivate event, and so to the start of the
// installation.
void TWait::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // A bare X server activates nothing by itself.
  activateWindow();
  raise();
  // Screen readers follow the focus: they read the progress text and each
  // change of it.
  LabelWait->setFocus(Qt::OtherFocusReason);
}

// Not reached during the run, because TCloseRefusal stops the close event before it gets here.
void TWait::closeEvent(QCloseEvent* e) {
  e->accept();
  FormClose();
}

void TWait::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  const QScreen* shownOn = screen();
  if (!isVisible() || shownOn == nullptr) return;
  const QRect room = shownOn->availableGeometry();
  const QRect frame = frameGeometry();
  // QRect::bottom() is the last row inside, hence the + 1. With a room ending at row 767, a frame
  // 300 high at y 500 moves up to 468 and ends exactly at 767. A page taller than the room is put
  // at its top, so that its title bar stays in reach.
  if (frame.bottom() > room.bottom()) move(frame.x(), std::max(room.top(), room.bottom() + 1 - frame.height()));
}

void TWait::FormActivate() {
  if (Started) return;  // the result dialog closing activates the page again
  Started = true;
  if (Password == nullptr || CorvaneData == nullptr) {
    if (LogInfo) LogInfo->Log("Wait page: no installation data, nothing to install", 3);
    close();
    return;
  }
  // The run of the wizard's answers, settings and password; kept (in memory
  // only) for a retry.
  LastRun = TInstallationRun();
  LastRun.Settings = WizardInstallationSettings;
  LastRun.HostPaths = HostPaths();
  LastRun.Data = CorvaneData;
  LastRun.ElevationPassword = StdStr(Password->EditPassword->text());
  LastRun.UseSudo = Password->RadioBtnSudo->isChecked();
  // The page shows the result itself, beside it, once it is the result page.
  LastRun.ShowResultDialog = false;
  LastRun.Resume.reset();
  StartRun(true);
}

void TWait::StartRun(bool first) {
  // The page's own texts in the language of the run.
  if (LanguageObject != nullptr) LanguageObject->LoadCatalogue(ExecuterCatalogue);
  SetCaptions();
  ScriptLogFile = LastRun.Settings.ScriptLog;
  PackageManagerStep = CorvaneData != nullptr && CorvaneData->DistrInfo != nullptr &&
                       !TrimBlanks(CorvaneData->DistrInfo->PackageManagerCommand).empty();
  StepList = std::make_unique<TStepList>(PackageManagerStep);
  if (LogInfo != nullptr && LogInfo->HasLogFile) ProgramLog = std::make_unique<TFileFollower>(LogInfo->FileName, false);
  // From its end now: only the setup script writes it, and a short script
  // may have come and gone between two refreshes.
  ScriptLog = std::make_unique<TFileFollower>(ScriptLogFile, false);
  ShowRunning();
  Refresh();
  adjustSize();
  if (first) CenterOverForm(this, Password);

  // Running from now on: close requests are refused until the run is over.
  Running = true;
  Refusal = std::make_unique<TCloseRefusal>();
  // The run waits for the activation (or the click on Retry) to return: the
  // focus it gives the status line reaches screen readers before the run's
  // first text.
  QTimer::singleShot(0, this, [this] { RunInstallation(); });
}

void TWait::RunInstallation() {
  {
    TWaitProgress progress(this, LabelWait);
    progress.StepChanged = [this](TInstallStep step, bool ended, TStepOutcome outcome) {
      AnnounceStep(step, ended, outcome);
    };
    std::vector<TProgress*> watchers = {StepList.get(), &progress};
    watchers.insert(watchers.end(), RunObservers.begin(), RunObservers.end());
    TProgressTee shown(watchers);
    LastRun.Progress = &shown;
    RefreshTimer->start();
    shown.KeepResponsive();
    LastResult = RunServerInstallation(LastRun);
    LastRun.Progress = nullptr;
    // For --report and a later look: what the run did, without a password.
    std::string error;
    if (LastResult.AnotherRun.empty() && !WriteRunRecord(Record(), error))
      LogIfOpen("The record of the run cannot be written: " + error, 3);
    RefreshTimer->stop();
    Refresh();
  }
  Refusal.reset();
  Running = false;
  ShowOutcome();
}

void TWait::ShowRunning() {
  PanelResult->hide();
  PanelFailure->hide();
  ProgressDownload->show();
  LabelDownload->show();
  LabelStopQuestion->hide();
  BtnStopYes->hide();
  BtnStopNo->hide();
  BtnStop->show();
  BtnStop->setEnabled(true);
  PanelStop->show();
  // No bar before the run's first download.
  ProgressDownload->hide();
  ProgressDownload->setRange(0, 100);
  ProgressDownload->setValue(0);
  ProgressDownload->setAccessibleName(QStr(Text("rsnodownload")));
  LabelDownload->clear();
  DownloadUrl.clear();
  // Screen readers follow the run from the status line.
  LabelWait->setFocus(Qt::OtherFocusReason);
}

void TWait::ShowOutcome() {
  const TInstallationResult& result = LastResult;
  if (!result.AnotherRun.empty()) {
    // Nothing was done: say who runs, and let the user come back later.
    UserDialogs().ShowMessage(AnotherRunText(result.AnotherRun));
    BackToTheOverview();
    return;
  }
  // The status the wizard ends with is that of the last run.
  ProgramExitStatus = result.ExitStatus();
  if (result.Stopped() && result.StoppedBy > 0) {
    // A signal ends the wizard once the run has cleaned up, with one
    // sentence on its terminal of what was and was not done.
    std::fprintf(stderr, "tevro-corvane: %s\n", StoppedRunSentence(result).c_str());
    close();
    return;
  }
  ShowResultPage();
  // The result dialog of old, beside the page and not in its way.
  if (!result.Stopped()) UserDialogs().ShowMessageAside(result.ResultMessage);
}

std::string TWait::Verdict() const {
  if (LastResult.Stopped()) return StoppedRunSentence(LastResult);
  return Text("rsinstallation") + Text(LastResult.Succeeded ? "rssuccess" : "rsfailed") + ".";
}

void TWait::ShowResultPage() {
  // The verdict in place of the run's last text; nothing moves any more.
  SetStatusText(LabelWait, KeepProductNamesWhole(QStr(Verdict())));
  PanelStop->hide();
  ProgressDownload->hide();
  LabelDownload->hide();
  const bool failed = !LastResult.Succeeded;
  BtnRetry->setVisible(failed);
  BtnBackToOverview->setVisible(failed);
  PanelResult->show();
  FitToScreen();
  (failed ? BtnRetry : BtnClose)->setFocus(Qt::OtherFocusReason);
}

void TWait::AskToStop() {
  BtnStop->hide();
  LabelStopQuestion->show();
  BtnStopYes->show();
  BtnStopNo->show();
  BtnStopNo->setFocus(Qt::OtherFocusReason);
}

void TWait::GoOn() {
  LabelStopQuestion->hide();
  BtnStopYes->hide();
  BtnStopNo->hide();
  BtnStop->show();
  BtnStop->setFocus(Qt::OtherFocusReason);
}

void TWait::StopTheRun() {
  // The way of a signal: the running command is stopped, the run cleans up.
  if (!Running) return;
  RequestStop(0);
  BtnStopYes->setEnabled(false);
  BtnStopNo->setEnabled(false);
  LabelStopQuestion->setText(QStr(Text("rsstopping")));
}

TRunRecord TWait::Record() const {
  return RecordOf(LastResult, LastRun.UseSudo, "",
                  Overview != nullptr ? Overview->LastPreflightLines : std::vector<std::string>(), LastRun.Data);
}

void TWait::SaveReport() {
  const char* home = std::getenv("HOME");
  const std::string path = UserDialogs().AskSaveFileName(
      Text("rssavereporttitle"),
      std::string(home != nullptr && *home != '\0' ? home : "/tmp") + "/tevro-corvane-report.tar.gz");
  if (path.empty()) return;
  TReportInput input;
  input.Run = Record();
  input.Version = ProgramVersionLine();
  input.Secrets = {LastRun.ElevationPassword};
  if (LastRun.Data != nullptr) {
    input.Secrets.push_back(LastRun.Data->AdminPassword);
    input.Secrets.push_back(LastRun.Data->UcsPassword);
  }
  // The setup script's log is root's: read as the run read it.
  TRunCommandElevated runner(LastRun.ElevationPassword, LastRun.UseSudo, "/bin/sh", "-c");
  input.ReadAsRoot = [&runner](const std::string& file, size_t limit, std::string& content) {
    return runner.Run("tail -c " + std::to_string(limit) + " -- " + runner.QuoteArgument(file), content);
  };
  std::string error;
  if (WriteSupportReport(input, path, error))
    UserDialogs().ShowMessage(FillPlaceholders(Text("rsreportsaved"), {path}));
  else
    UserDialogs().ShowMessage(FillPlaceholders(Text("rsreportnotsaved"), {error}));
}

void TWait::Retry() {
  if (Running) return;
  CloseResultBoxes();
  // From the first step that failed, with the same answers and password,
  // and what the attempt before kept.
  LastRun.Resume = RetryAfter(LastResult);
  StartRun(false);
}

void TWait::BackToTheOverview() {
  if (Running) return;
  CloseResultBoxes();
  hide();
  Started = false;
  if (Password != nullptr) {
    Password->Authenticated = false;
    Password->hide();
  }
  if (Overview != nullptr) {
    Overview->setEnabled(true);
    if (!Overview->isVisible()) Overview->show();
    ReturnActivationTo(Overview);
  }
}

void TWait::CloseResultBoxes() {
  for (QWidget* box : findChildren<QDialog*>(QString(), Qt::FindDirectChildrenOnly))
    if (box->isWindow()) box->close();
}

void TWait::FormClose() {
  CloseResultBoxes();
  // The page stays allocated (other code still reaches it through Wait); the
  // password page's close ends the wizard through the close chain.
  hide();
  if (Password) Password->close();
}
