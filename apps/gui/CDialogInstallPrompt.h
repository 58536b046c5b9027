#pragma once

#include "apps/CAppKeys.h"
#include "apps/CInstallPrompt.h"

class QWidget;

// The desktop program's install prompt: the Application Browser, then the install dialog.
class CDialogInstallPrompt : public CInstallPrompt
{
public:
    explicit CDialogInstallPrompt(QWidget* parent = nullptr) : parent(parent) {}

    // The keys the browser reads the listed files with.
    void SetKeys(const CAppKeys& value) { keys = value; }

    bool ChooseApplication(const QString& startPath, const QString& folderName, QString& path) override;
    bool AskInstall(const CInstallDialogInput& input, CInstallDialogResult& result) override;
    bool ConfirmsLosses() const override { return true; }
    bool ConfirmLosses(const CInstallLosses& losses) override;

private:
    QWidget* parent;
    CAppKeys keys = CAppKeys::Defaults();
};
