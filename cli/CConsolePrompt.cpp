/*
 * Shows operator messages on standard error with an error or warning prefix and keeps each bare
 * text.
 */
#include "cli/CConsolePrompt.h"

#include "cli/TerminalText.h"

void CConsolePrompt::ShowMessage(const QString& text, Icon icon)
{
    const QString kind = icon == Icon::Error     ? QStringLiteral("error: ")
                         : icon == Icon::Warning ? QStringLiteral("warning: ")
                                                 : QString();
    messages.append(text);
    TerminalText::Error(kind + text);
}

bool CConsolePrompt::Confirm(const QString& text)
{
    // The question and its fixed answer are echoed, and nothing is read.
    TerminalText::Error(text + (answer ? QStringLiteral(" yes") : QStringLiteral(" no")));
    return answer;
}
