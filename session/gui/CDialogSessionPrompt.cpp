#include "session/gui/CDialogSessionPrompt.h"

#include "session/gui/CDlgConfigureMachine.h"
#include "session/gui/CDlgPassword.h"
#include "session/gui/CDlgTextEntry.h"

bool CDialogSessionPrompt::AskRemoteSystem(const CRemoteSystemRequest& request, CRemoteSystemAnswer& answer)
{
    CDlgTextEntry dialog(request.title, request.label, request.maxLength, parent);
    dialog.SetTarget(request.target);
    dialog.SetTargetFixed(request.targetFixed);
    dialog.SetAskPassword(request.askPassword);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    answer.target = dialog.Target();
    answer.adminPassword = dialog.AdminPassword();
    return true;
}

// The dialog shows no prompt and no path: the target is for prompts that name the machine.
bool CDialogSessionPrompt::AskPassword(const QString& target, QString& password)
{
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
