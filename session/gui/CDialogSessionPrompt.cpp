/*
 * Implements the session prompts with modal Qt dialogs shown over the given parent widget. Each
 * Ask method runs its dialog and returns false on cancel, writing its out-parameters only when the
 * dialog is accepted. The file and folder dialogs start in the folder CRecentFolder gives for
 * their kind, and they record the choice for next time. ShowMessage shows a warning box whose text
 * the operator can select and copy.
 */
#include "session/gui/CDialogSessionPrompt.h"

#include "platform/CRecentFolder.h"
#include "session/gui/CDlgConfigureMachine.h"
#include "session/gui/CDlgPassword.h"
#include "session/gui/CDlgTextEntry.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace {

bool RunFileDialog(QWidget* parent, const CFileRequest& request, bool save, QString& path)
{
    // An empty kind turns off memory: the request's folder is used as given, and nothing is
    // remembered afterwards.
    const CRecentFolder recent(request.kind);
    QFileDialog dialog(parent, request.caption,
                       request.kind.isEmpty() ? request.folder : recent.Start(request.folder));
    dialog.setNameFilters(request.filters);
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // The option is the inverse of the request's flag, so it is set to its negation.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    // On cancel or with no selection, path keeps its value.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    path = dialog.selectedFiles().first();
    if (!request.kind.isEmpty())
        recent.Remember(path);
    return true;
}

} // namespace

bool CDialogSessionPrompt::AskRemoteSystem(const CRemoteSystemRequest& request, CRemoteSystemAnswer& answer)
{
    // The request's fields configure the text-entry dialog before exec, because exec blocks until
    // the operator answers.
    CDlgTextEntry dialog(request.title, request.label, request.maxLength, parent);
    dialog.SetTarget(request.target);
    dialog.SetTargetFixed(request.targetFixed);
    dialog.SetAskPassword(request.askPassword);
    dialog.SetOperation(request.operation, request.file);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    answer.target = dialog.Target();
    answer.adminPassword = dialog.AdminPassword();
    return true;
}

// The dialog shows no prompt and no path: the target is for prompts that name the machine.
bool CDialogSessionPrompt::AskPassword(const QString& target, QString& password)
{
    // The target is not shown in this dialog.
    Q_UNUSED(target);
    CDlgPassword dialog(parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    password = dialog.Password();
    return true;
}

bool CDialogSessionPrompt::AskConfigure(CConfigureSettings& settings)
{
    CDlgConfigureMachine dialog(settings, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    settings = dialog.Settings();
    return true;
}

bool CDialogSessionPrompt::AskFolder(const QString& caption, QString& folder)
{
    // The one folder asked for is where backups go.
    const CRecentFolder recent(CRecentFolder::kBackups);
    // An empty result means the operator cancelled, and folder keeps its value.
    const QString chosen = QFileDialog::getExistingDirectory(parent, caption, recent.Start(folder));
    if (chosen.isEmpty())
        return false;
    recent.RememberFolder(chosen);
    folder = chosen;
    return true;
}

bool CDialogSessionPrompt::AskOpenFile(const CFileRequest& request, QString& path)
{
    return RunFileDialog(parent, request, false, path);
}

bool CDialogSessionPrompt::AskSaveFile(const CFileRequest& request, QString& path)
{
    return RunFileDialog(parent, request, true, path);
}

void CDialogSessionPrompt::ShowMessage(const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::Warning,
                    caption.isEmpty() ? QApplication::applicationDisplayName() : caption, text,
                    QMessageBox::Ok, parent);
    // Selectable text lets the operator copy a message, such as an error report.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
}
