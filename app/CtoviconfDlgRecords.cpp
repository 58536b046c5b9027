// The main window's part in the fleet records: the Operations Journal window and the warning bar over the
// lists that says, once, when the records cannot be written.

#include "app/CWarningBar.h"
#include "app/CtoviconfDlg.h"
#include "platform/COperatorPrompt.h"
#include "records/CRecordsConfig.h"
#include "records/gui/CDlgOperationsJournal.h"
#include "session/gui/CRunnerWindowLauncher.h"

#include "machines/gui/CMachinesListCtrl.h"
#include "platform/CRecentFolder.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelection>
#include <QMenu>
#include <QSet>
#include <QVBoxLayout>

namespace {

// Baselines are chosen from the folder last used for one.
const QString kBaselineFolderKey = QStringLiteral("baselines");

} // namespace

// Sets warningBar, which RestoreBaseline uses without a null check, so this must run first. Zero
// margins and spacing put the bar flush on the lists, and stretch 1 gives the lists all spare
// height.
QWidget* CtoviconfDlg::WithWarningBar(QWidget* lists)
{
    auto* frame = new QWidget(this);
    frame->setObjectName(u"listsFrame"_qs);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    warningBar = new CWarningBar(frame);
    column->addWidget(warningBar);
    column->addWidget(lists, 1);
    return frame;
}

void CtoviconfDlg::AddRecordsMenuItems(QMenu* program)
{
    program->addAction(u"Operations Journal..."_qs, this, &CtoviconfDlg::ShowJournal);
    program->addSeparator();
    program->addAction(u"Load Baseline..."_qs, this, &CtoviconfDlg::ChooseBaseline);
    // The two actions are kept so that ApplyBaseline can enable them whenever a baseline is loaded
    // or cleared.
    clearBaselineAction = program->addAction(u"Clear Baseline"_qs, this, &CtoviconfDlg::ClearBaseline);
    selectNonCompliantAction =
        program->addAction(u"Select Non-compliant"_qs, this, &CtoviconfDlg::SelectNonCompliant);
    clearBaselineAction->setEnabled(baseline != nullptr);
    selectNonCompliantAction->setEnabled(baseline != nullptr);
    program->addSeparator();
}

void CtoviconfDlg::ChooseBaseline()
{
    const CRecentFolder folder(kBaselineFolderKey);
    QFileDialog dialog(this, u"Load Baseline"_qs, folder.Start(), u"Baselines (*.xml);;All Files (*)"_qs);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // The chosen file is remembered under the baselines key, and the next dialog starts from
    // folder.Start().
    folder.Remember(dialog.selectedFiles().first());
    LoadBaseline(dialog.selectedFiles().first());
}

// Loads into a separate object so that a failed load leaves the current baseline in place and
// shows the error. On success the baseline is replaced, its path is stored for RestoreBaseline at
// the next start, and the lists are updated.
bool CtoviconfDlg::LoadBaseline(const QString& path)
{
    auto loaded = std::make_unique<CBaseline>();
    QString error;
    if (!loaded->Load(path, error)) {
        Prompt().ShowMessage(u"The baseline was not loaded: %1"_qs.arg(error), COperatorPrompt::Icon::Error);
        return false;
    }
    baseline = std::move(loaded);
    // The stored value is the baseline's own Path(), not the argument.
    config.Set(u"baseline", baseline->Path());
    ApplyBaseline();
    return true;
}

void CtoviconfDlg::ClearBaseline()
{
    baseline.reset();
    // The empty value makes RestoreBaseline return at once on the next start.
    config.Set(u"baseline", QString());
    ApplyBaseline();
}

// A failed load leaves the stored path as it is, so the next start tries the same file again.
void CtoviconfDlg::RestoreBaseline()
{
    const QString path = config.Value(u"baseline");
    if (path.isEmpty())
        return;
    auto loaded = std::make_unique<CBaseline>();
    QString error;
    if (!loaded->Load(path, error)) {
        // Not a message box at start: the lists come up, the bar says why the column is missing.
        warningBar->ShowOnce(u"baseline"_qs,
                             u"The baseline remembered from the last run was not loaded: %1"_qs.arg(error));
        return;
    }
    baseline = std::move(loaded);
    ApplyBaseline();
}

// Gives both lists the current baseline, or null when there is none, and updates the actions and
// the counts. It runs after every change to baseline.
void CtoviconfDlg::ApplyBaseline()
{
    for (CMachinesListCtrl* list : {userList, localList})
        list->SetBaseline(baseline.get());
    // The actions are null until AddRecordsMenuItems has run.
    if (clearBaselineAction)
        clearBaselineAction->setEnabled(baseline != nullptr);
    if (selectNonCompliantAction)
        selectNonCompliantAction->setEnabled(baseline != nullptr);
    ShowCounts();
}

void CtoviconfDlg::SelectNonCompliant()
{
    // Both lists: a machine that differs is selected wherever it is listed.
    for (CMachinesListCtrl* each : {userList, localList}) {
        QItemSelection selection;
        for (const int row : each->NonCompliantRows())
            selection.select(each->Model()->index(row, 0),
                             each->Model()->index(row, each->ColumnCount() - 1));
        // ClearAndSelect with an empty selection clears that list's selection. A list with no
        // differing rows therefore ends up with nothing selected.
        each->selectionModel()->select(selection,
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        if (!selection.isEmpty())
            each->scrollTo(selection.first().topLeft());
    }
    // Focus goes to the current list, or to localList when there is none.
    CMachinesListCtrl* list = currentList ? currentList.data() : localList;
    list->setFocus();
    SetCurrentList(list);
}

// Returns an empty string without a baseline. Machines are keyed by system id alone, without the
// port, so two ports of one system count once. A machine that differs in one list and has no rule
// in the other is counted in both sets.
QString CtoviconfDlg::ComplianceStatusText() const
{
    if (!baseline)
        return QString();
    // A machine in both lists counts once.
    QSet<QString> differ;
    QSet<QString> noRule;
    for (const CMachinesListCtrl* list : {userList, localList}) {
        for (const CMachineMap::Item& item : list->Machines()) {
            const CMachine& machine = *item.record;
            const QString key = machine.systemId.isEmpty() ? machine.address.ToText() : machine.systemId;
            const CCompliance::State state = baseline->Check(machine).state;
            if (state == CCompliance::State::Differs)
                differ.insert(key);
            else if (state == CCompliance::State::NoRule)
                noRule.insert(key);
        }
    }
    QString text = u"Baseline %1: "_qs.arg(QFileInfo(baseline->Path()).fileName());
    // For example, one differing machine and none without a rule gives "Baseline base.xml: 1
    // differ".
    text += differ.isEmpty() ? u"none differs"_qs : u"%1 differ"_qs.arg(differ.size());
    if (!noRule.isEmpty())
        text += u", %1 without a rule"_qs.arg(noRule.size());
    return text;
}

// Without a runner launcher, no warning callback is installed. The callback captures this window.
void CtoviconfDlg::WatchJournalWarnings()
{
    CRunnerWindowLauncher* runner = RunnerLauncher();
    if (!runner)
        return;
    runner->SetJournalWarning([this](const QString& reason) { ShowJournalWarning(reason); });
}

void CtoviconfDlg::ShowJournalWarning(const QString& reason)
{
    // Runner failures and CheckRecordsSettings share the "journal" key of the bar. Nothing is
    // shown before WithWarningBar has created the bar.
    if (warningBar)
        warningBar->ShowOnce(
            u"journal"_qs,
            u"Operations are not recorded in the operations journal: %1. They run "
            u"as usual; the runner says for each run that it was not recorded."_qs.arg(reason));
}

void CtoviconfDlg::CheckRecordsSettings()
{
    // Said at start: a settings.xml that does not read leaves every run unrecorded until it is fixed.
    CRecordsConfig records;
    QString error;
    // Only the error is used; the loaded settings are discarded.
    if (!CRecordsConfig::Load(records, error))
        ShowJournalWarning(u"the records store is not set up right: %1"_qs.arg(error));
}

CDlgOperationsJournal* CtoviconfDlg::JournalWindow() const
{
    // ShowJournal stores only CDlgOperationsJournal objects in journalWindow.
    return static_cast<CDlgOperationsJournal*>(journalWindow.data());
}

void CtoviconfDlg::ShowJournal()
{
    // The records settings are read only when a window is created. An existing window is refreshed
    // and brought forward instead of opening a second one.
    if (!journalWindow) {
        CRecordsConfig records;
        QString error;
        if (!CRecordsConfig::Load(records, error)) {
            Prompt().ShowMessage(u"The records store is not set up right: %1"_qs.arg(error),
                                 COperatorPrompt::Icon::Error);
            return;
        }
        journalWindow = new CDlgOperationsJournal(records, Prompt(), this);
        // The window is deleted when it is closed.
        journalWindow->setAttribute(Qt::WA_DeleteOnClose);
    } else {
        JournalWindow()->Refresh();
    }
    journalWindow->show();
    journalWindow->raise();
    journalWindow->activateWindow();
}
