#pragma once

#include <QString>

// How operations ask the operator something. Operations never open dialogs themselves: the GUI
// implements this with message boxes and dialogs, tests and tovictl with scripted answers.
class COperatorPrompt
{
public:
    enum class Icon
    {
        Information,
        Warning,
        Error
    };

    virtual ~COperatorPrompt() = default;

    // A message box with the text alone and an OK button.
    virtual void ShowMessage(const QString& text, Icon icon = Icon::Information) = 0;
    // A message box with a caption of its own; elsewhere the caption is the program's name.
    virtual void ShowCaptionedMessage(const QString& text, const QString& caption, Icon icon)
    {
        Q_UNUSED(caption);
        ShowMessage(text, icon);
    }
    // A yes/no question; true for yes.
    virtual bool Confirm(const QString& text) = 0;
};
