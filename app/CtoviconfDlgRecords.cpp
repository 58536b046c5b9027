// The main window's part in the fleet records: the Operations Journal window and the warning bar over the
// lists that says, once, when the records cannot be written.

#include "app/CWarningBar.h"
#include "app/CtoviconfDlg.h"
#include "platform/COperatorPrompt.h"
#include "records/CRecordsConfig.h"
#include "records/gui/CDlgOperationsJournal.h"
#include "session/gui/CRunnerWindowLauncher.h"

#include <QMenu>
#include <QVBoxLayout>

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
}

void CtoviconfDlg::WatchJournalWarnings()
{
    CRunnerWindowLauncher* runner = RunnerLauncher();
    if (!runner)
        return;
    runner->SetJournalWarning([this](const QString& reason) {
        if (warningBar)
            warningBar->ShowOnce(
                u"journal"_qs,
                u"Operations are not recorded in the operations journal: %1. They run "
                u"as usual; the runner says for each run that it was not recorded."_qs.arg(reason));
    });
}

CDlgOperationsJournal* CtoviconfDlg::JournalWindow() const
{
    return static_cast<CDlgOperationsJournal*>(journalWindow.data());
}

void CtoviconfDlg::ShowJournal()
{
    if (!journalWindow) {
        CRecordsConfig records;
        QString error;
        if (!CRecordsConfig::Load(records, error)) {
            Prompt().ShowMessage(u"The records store is not set up right: %1"_qs.arg(error),
                                 COperatorPrompt::Icon::Error);
            return;
        }
        journalWindow = new CDlgOperationsJournal(records, Prompt(), this);
        journalWindow->setAttribute(Qt::WA_DeleteOnClose);
    } else {
        JournalWindow()->Refresh();
    }
    journalWindow->show();
    journalWindow->raise();
    journalWindow->activateWindow();
}
