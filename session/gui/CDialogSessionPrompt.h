#pragma once

#include "session/CSessionPrompt.h"

class QWidget;

// The desktop program's session prompt: the Remote System, Password Required and Configure Machine
// dialogs, the file and folder dialogs (each starting in the folder last used for its kind of file), and
// message boxes with the text alone.
class CDialogSessionPrompt : public CSessionPrompt
{
public:
    explicit CDialogSessionPrompt(QWidget* parent = nullptr) : parent(parent) {}

    bool AskRemoteSystem(const CRemoteSystemRequest& request, CRemoteSystemAnswer& answer) override;
    bool AskPassword(const QString& target, QString& password) override;
    bool AskConfigure(CConfigureSettings& settings) override;
    bool AskFolder(const QString& caption, QString& folder) override;
    bool AskOpenFile(const CFileRequest& request, QString& path) override;
    bool AskSaveFile(const CFileRequest& request, QString& path) override;
    void ShowMessage(const QString& caption, const QString& text) override;

private:
    QWidget* parent;
};
