/*
 * Shows the desktop dialogs for each install question as modal windows over the given parent. A
 * cancelled or rejected dialog becomes false.
 */
#include "apps/gui/CDialogInstallPrompt.h"

#include "apps/gui/CDlgAppBrowser.h"
#include "apps/gui/CDlgInstallApp.h"
#include "apps/gui/CDlgInstallLosses.h"

bool CDialogInstallPrompt::ChooseApplication(const QString& startPath, const QString& folderName,
                                             QString& path)
{
    CDlgAppBrowser browser(startPath, folderName, parent, keys);
    if (browser.exec() != QDialog::Accepted)
        return false;
    // path is written only on acceptance, so a cancelled browse leaves the caller's value as it
    // was.
    path = browser.Path();
    return true;
}

bool CDialogInstallPrompt::AskInstall(const CInstallDialogInput& input, CInstallDialogResult& result)
{
    CDlgInstallApp dialog(input, parent);
    const std::optional<CInstallDialogResult> chosen = dialog.Run();
    // An empty optional means the dialog was cancelled; result is left untouched then.
    if (!chosen)
        return false;
    result = *chosen;
    return true;
}

bool CDialogInstallPrompt::ConfirmLosses(const CInstallLosses& losses)
{
    CDlgInstallLosses dialog(losses, parent);
    return dialog.exec() == QDialog::Accepted;
}
