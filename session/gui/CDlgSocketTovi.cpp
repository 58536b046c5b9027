/*
 * Runs one fleet operation inside a modal window. The constructor configures a CFleetRunner from
 * Options and wires its signals and callbacks to the CRunnerStatusModel rows, the journal and the
 * widgets; the run itself starts on the first showEvent. As machines start and end, their rows are
 * marked, the list follows them, and the summary label and progress bar are redrawn from the rows.
 * The bottom button cancels while the fleet runs and accepts once Finished has turned it into OK.
 * reject asks before stopping and can leave the closing to Finished, while done cancels the fleet
 * on every close.
 */
#include "session/gui/CDlgSocketTovi.h"

#include "machines/CMachine.h"
#include "session/CRunDescription.h"
#include "session/CSocketTovi.h"
#include "session/gui/DialogControls.h"
#include "ui/CVisibleTextDelegate.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>
#include <utility>

namespace {

// Rows whose last text was a failure are drawn in the failure colour.
class CFailedRowDelegate : public CVisibleTextDelegate
{
public:
    using CVisibleTextDelegate::CVisibleTextDelegate;

protected:
    // The base delegate fills the option first and only the text colour is changed afterwards, so
    // rows whose FailedRole is false keep what the base set.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        CVisibleTextDelegate::initStyleOption(option, index);
        if (index.data(CRunnerStatusModel::FailedRole).toBool())
            option->palette.setColor(QPalette::Text, QColor(0xB0, 0x1C, 0x1C));
    }
};

} // namespace

// fleet is given rows, which the header declares before fleet, so rows is already built. machines
// holds queued.Distinct(), not the queued list as passed.
CDlgSocketTovi::CDlgSocketTovi(const CMachineList& queued, const QString& password,
                               CSessionLauncher::Configure configure, const Options& options, QWidget* parent)
    : QDialog(parent), fleet(rows), machines(queued.Distinct()), password(password),
      configure(std::move(configure)), operation(options.operation)
{
    setWindowTitle(options.named ? CRunDescription::Title(options.operation, int(machines.size()))
                                 : QStringLiteral("Synchronising..."));
    fleet.SetJobs(options.parallelSessions);
    fleet.SetPort(options.port);
    fleet.SetTimeouts(options.timeouts);
    fleet.SetRestartProof(options.proveRestarts, options.proof);
    fleet.SetObserver(&journal);
    fleet.SetRollout(options.rollout);
    // The runner passes the batches done, the total and the failures so far. The bool answer goes
    // back to it, true starting the next batch. A set batchQuestion replaces the message box,
    // whose default button is Yes.
    fleet.SetBatchGate([this](int done, int batches, int failures) {
        const QString question =
            QStringLiteral("Batch %1 of %2 done, %3 failed so far. Start the next batch?")
                .arg(done)
                .arg(batches)
                .arg(failures);
        if (batchQuestion)
            return batchQuestion(question);
        return QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::Yes) == QMessageBox::Yes;
    });
    // A journal that cannot be written never holds the run up: the window says the run is not recorded.
    journal.SetWarning([this](const QString& reason) {
        // Each warning replaces the note's text with the latest reason, shows it and emits
        // notRecorded.
        notRecordedNote->setText(QStringLiteral("Not recorded in the operations journal: %1").arg(reason));
        notRecordedNote->show();
        emit notRecorded(reason);
    });
    // The counter is counted from the rows, so that it says what they show.
    connect(&fleet, &CFleetRunner::machineStarted, this, [this](const CMachine* machine) {
        rows.MarkStarted(machine);
        KeepInView(machine);
    });
    // The end of a machine refreshes the summary at once rather than through the queued refresh
    // below.
    connect(&fleet, &CFleetRunner::machineEnded, this, [this](const CMachine* machine) {
        rows.MarkEnded(machine);
        ShowSummary();
    });
    // A row turning red counts at once; the count is made once per event-loop turn, not per status.
    connect(&rows, &QAbstractItemModel::dataChanged, this, [this] {
        // std::exchange sets the flag and returns its old value. The first dataChanged in a turn
        // queues a refresh, and later ones return early until the queued call clears the flag: 30
        // status changes in one turn give a single ShowSummary.
        if (std::exchange(summaryPending, true))
            return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                summaryPending = false;
                ShowSummary();
            },
            Qt::QueuedConnection);
    });
    // A saved backup or kernel log says where it went.
    fleet.SetSessionEnd([this](const CMachine& machine, const CSocketTovi& session) {
        // Keeps a path only for backup or kernel-log sessions with a non-empty path whose machine
        // did not fail and whose file exists. Each kept path becomes the row's path and the newest
        // lastOutput, and reveals Open Folder; other sessions change nothing.
        const SessionOperation kind = session.GetOperation();
        const QString path = session.OutputPath();
        if ((kind != SessionOperation::Backup && kind != SessionOperation::KernelLog) || path.isEmpty() ||
            fleet.Failed(&machine) || !QFileInfo::exists(path))
            return;
        rows.SetOutputPath(&machine, path);
        lastOutput = path;
        openFolder->show();
    });
    connect(&fleet, &CFleetRunner::finished, this, &CDlgSocketTovi::Finished);

    using DialogControls::Numbered;
    statusList = Numbered(new QTreeView(this), IdStatusList);
    statusList->setModel(&rows);
    statusList->setItemDelegate(new CFailedRowDelegate(statusList));
    statusList->setRootIsDecorated(false);
    statusList->setItemsExpandable(false);
    statusList->setSortingEnabled(false);
    statusList->setUniformRowHeights(true);
    statusList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    statusList->header()->setSectionsClickable(false);
    statusList->header()->setStretchLastSection(true); // long texts keep the width the window gives
    statusList->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    statusList->setColumnWidth(CRunnerStatusModel::MachineColumn, kMachineColumnWidth);
    statusList->setColumnWidth(CRunnerStatusModel::StatusColumn, kStatusColumnWidth);
    // Only the operator's actions on the scroll bar emit actionTriggered, not scrollTo, so
    // following the machines never sets the flag. Once set, it stays set for this window.
    connect(statusList->verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this] { operatorScrolled = true; });

    progressBar = Numbered(new QProgressBar(this), IdProgress);
    progressBar->setTextVisible(false);
    progressBar->setRange(0, 1); // set when the window opens
    progressBar->setValue(0);
    connect(&rows, &CRunnerStatusModel::progressChanged, this, [this](int position, int maximum) {
        // A run of no machines shows a full bar, not a busy one.
        progressBar->setRange(0, qMax(maximum, 1));
        // With 3 of 10 done the range is 0..10 at 3; with 0 of 0 it is 0..1 at 1, a full bar.
        progressBar->setValue(maximum == 0 ? 1 : position);
    });

    // How far the run is, in a width that holds its longest text, so that the bar does not jump.
    summary = Numbered(new QLabel(this), IdSummary);
    summary->setMinimumWidth(summary->fontMetrics().horizontalAdvance(
        QStringLiteral("9999 of 9999 done, 9999 failed, 9999 not run")));
    // A fixed horizontal policy holds the label at that width, and the bar's stretch of 1 takes
    // the remaining room.
    summary->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    openFolder = Numbered(new QPushButton(QStringLiteral("Open Folder"), this), IdOpenFolder);
    // Without this, Enter could open the folder instead of reaching the main button.
    openFolder->setAutoDefault(false);
    openFolder->hide();
    connect(openFolder, &QPushButton::clicked, this, &CDlgSocketTovi::OpenFolder);

    notRecordedNote = Numbered(new QLabel(this), IdNotRecorded);
    notRecordedNote->setWordWrap(true);
    notRecordedNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notRecordedNote->setStyleSheet(QStringLiteral("color: #B01C1C"));
    notRecordedNote->hide();

    // Enter does not cancel a run by accident; once the run is over it confirms the "OK".
    button = Numbered(new QPushButton(QStringLiteral("Cancel"), this), IdButton);
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, &CDlgSocketTovi::ButtonClicked);

    // The list takes the window's growth; the bar widens along the bottom, the button keeps its corner.
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(summary);
    bottom->addWidget(progressBar, 1);
    bottom->addWidget(openFolder);
    bottom->addWidget(button);
    auto* layout = new QVBoxLayout(this);
    int height = 260;
    // The base height is 260, and the rollout row adds 32 when either of its controls is offered.
    // The width fits both columns plus 40.
    if (options.offerFailureLimit || options.skipRelease.known) {
        layout->addWidget(BuildRolloutRow(options));
        height += 32;
    }
    layout->addWidget(statusList, 1);
    layout->addWidget(notRecordedNote);
    layout->addLayout(bottom);
    setSizeGripEnabled(true);
    resize(kMachineColumnWidth + kStatusColumnWidth + 40, height);
    // The first summary is drawn from rows that are still empty, because Start fills them only
    // when the window is shown.
    ShowSummary();
}

CDlgSocketTovi::~CDlgSocketTovi()
{
    // Stops the run if the window is destroyed. fleet is declared after rows and journal, so it is
    // destroyed before them.
    fleet.Cancel();
}

QWidget* CDlgSocketTovi::BuildRolloutRow(const Options& options)
{
    using DialogControls::Numbered;
    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    if (options.offerFailureLimit) {
        stopAfter = Numbered(new QCheckBox(QStringLiteral("Stop after"), row), IdStopAfter);
        failureLimit = Numbered(new QSpinBox(row), IdFailureLimit);
        failureLimit->setRange(1, 9999);
        failureLimit->setValue(options.failureLimit > 0 ? options.failureLimit : kDefaultFailureLimit);
        failureLimit->setAccessibleName(QStringLiteral("Failures that stop the run"));
        // A limit of 0 in the options starts the box unticked, with the spin box showing the
        // default and disabled.
        stopAfter->setChecked(options.failureLimit > 0);
        failureLimit->setEnabled(stopAfter->isChecked());
        auto* failuresText = new QLabel(QStringLiteral("failures"), row);
        failuresText->setBuddy(failureLimit);
        connect(stopAfter, &QCheckBox::toggled, this, [this](bool on) {
            failureLimit->setEnabled(on);
            // Every tick or value change pushes the current limit to the runner straight away.
            ApplyFailureLimit();
        });
        connect(failureLimit, &QSpinBox::valueChanged, this, &CDlgSocketTovi::ApplyFailureLimit);
        line->addWidget(stopAfter);
        line->addWidget(failureLimit);
        line->addWidget(failuresText);
        line->addSpacing(16);
    }
    if (options.skipRelease.known) {
        // The release is copied into the check so it outlives options. The check reads the box on
        // each call: an empty string means run the machine, any text is the reason it is skipped.
        const CFirmwareRelease release = options.skipRelease;
        skipCurrent = Numbered(
            new QCheckBox(QStringLiteral("Skip machines that already run %1").arg(release.Text()), row),
            IdSkipCurrent);
        skipCurrent->setChecked(options.skipCurrent);
        fleet.SetSkipCheck([this, release](const CMachine& machine) {
            if (!skipCurrent->isChecked() || !release.RunsOn(machine))
                return QString();
            return QStringLiteral("Already runs %1: skipped").arg(CFirmwareRelease::RunningText(machine));
        });
        line->addWidget(skipCurrent);
    }
    line->addStretch(1);
    // Runs even when no failure box was made; FailureLimit() then returns 0, so the runner gets no
    // limit.
    ApplyFailureLimit();
    return row;
}

int CDlgSocketTovi::FailureLimit() const
{
    // Returns 0 for no limit, both when the box was never made and when it is unticked.
    return stopAfter && stopAfter->isChecked() ? failureLimit->value() : 0;
}

bool CDlgSocketTovi::SkipsCurrent() const
{
    return skipCurrent && skipCurrent->isChecked();
}

void CDlgSocketTovi::ApplyFailureLimit()
{
    fleet.SetFailureLimit(FailureLimit());
}

void CDlgSocketTovi::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // showEvent fires again each time the window is shown; the started flag keeps the run to a
    // single start.
    if (!started)
        Start();
}

void CDlgSocketTovi::Start()
{
    started = true;
    // The rows get the machines before the fleet starts, so the first machineStarted finds its
    // row.
    rows.SetMachines(machines);
    fleet.Start(machines, password, configure);
}

void CDlgSocketTovi::KeepInView(const CMachine* machine)
{
    // The list follows the machines as they are started, until the operator scrolls it.
    const int row = rows.RowOf(machine);
    // A negative row means the machine has no row, and the list is left alone.
    if (row >= 0 && !operatorScrolled)
        statusList->scrollTo(rows.index(row, CRunnerStatusModel::MachineColumn),
                             QAbstractItemView::EnsureVisible);
}

void CDlgSocketTovi::OpenFolder()
{
    QString path = lastOutput;
    const QModelIndex current = statusList->currentIndex();
    // The selected row's own file wins. A row without a file falls back to lastOutput, and with
    // neither nothing opens.
    if (current.isValid() && !rows.OutputPath(current.row()).isEmpty())
        path = rows.OutputPath(current.row());
    if (path.isEmpty())
        return;
    // Opens the folder that holds the file, not the file itself.
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    if (openUrl)
        openUrl(folder);
    else
        QDesktopServices::openUrl(folder);
}

void CDlgSocketTovi::ShowSummary()
{
    summary->setText(rows.SummaryText());
}

void CDlgSocketTovi::reject()
{
    // The first reject during a run asks, with No as the default. On yes, StopStarting stops new
    // machines, and if sessions remain the window stays open until Finished closes it. A reject
    // while already stopping skips the question and goes to QDialog::reject, whose done cancels at
    // once.
    if (fleet.IsRunning() && !stopping) {
        const QString question = CRunDescription::StopQuestion(operation, rows.RunningCount());
        const bool stop = stopQuestion ? stopQuestion(question)
                                       : QMessageBox::question(this, windowTitle(), question,
                                                               QMessageBox::Yes | QMessageBox::No,
                                                               QMessageBox::No) == QMessageBox::Yes;
        if (!stop)
            return;
        // The run may have ended while the question was open; then the window simply closes.
        if (fleet.IsRunning()) {
            stopping = true;
            fleet.StopStarting();
            if (fleet.IsRunning())
                return; // "finished" closes the window
        }
    }
    QDialog::reject();
}

void CDlgSocketTovi::Finished()
{
    ended = true;
    // Success is read only here, once the runner reports finished.
    success = fleet.AllServed();
    journal.Flush(); // the journal's last records are written, or the window says they were not
    ShowSummary();
    button->setText(QStringLiteral("OK"));
    button->setDefault(true);
    // When the operator agreed to stop, finished closes the window as reject promised; otherwise
    // the window stays open on OK.
    if (stopping)
        QDialog::reject();
}

void CDlgSocketTovi::ButtonClicked()
{
    // The same button cancels while running, leaving the window open, and accepts once the run has
    // ended.
    if (fleet.IsRunning()) {
        rows.MarkRunningCancelled();
        fleet.Cancel(); // the rows say so; "finished" turns the button into "OK"
        return;
    }
    accept();
}

// accept and reject both arrive here. Rows still running are marked cancelled before Cancel so
// their text says so, and Cancel is called even when the run has already ended.
void CDlgSocketTovi::done(int result)
{
    // The run ends with the window, wherever it stands: nothing more is sent.
    if (fleet.IsRunning())
        rows.MarkRunningCancelled();
    fleet.Cancel();
    QDialog::done(result);
}
