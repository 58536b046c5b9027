/*
 * Records each message with its icon and each question; answers come from the queue first.
 */
#include "platform/CScriptedPrompt.h"

void CScriptedPrompt::ShowMessage(const QString& text, Icon icon)
{
    messages.append(text);
    icons.append(icon);
}

bool CScriptedPrompt::Confirm(const QString& text)
{
    questions.append(text);
    return answers.isEmpty() ? defaultAnswer : answers.takeFirst();
}
