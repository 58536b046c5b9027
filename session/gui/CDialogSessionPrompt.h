#pragma once

#include "session/CSessionPrompt.h"

class QWidget;

// The desktop program's session prompt: the Remote System, Password Required and Configure Machine
// dialogs.
class CDialogSessionPrompt : public CSessionPrompt
{
public:
    explicit CDialogSessionPrompt(QWidget* parent = nullptr) : parent(parent) {}

    bool AskRemoteSystem(const CRemoteSystemRequest& request, CRemoteSystemAnswer& answer) override;
    bool AskPassword(const QString& target, QString& password) override;
    bool AskConfigure(CConfigureSettings& settings) override;

private:
    QWidget* parent;
};
