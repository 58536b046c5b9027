#pragma once

#include "platform/COperatorPrompt.h"

#include <QList>
#include <QStringList>

// A prompt with prepared answers, for tests and headless runs: it records every message and question
// and answers questions from a queue (then with the default answer).
class CScriptedPrompt : public COperatorPrompt
{
public:
    explicit CScriptedPrompt(bool defaultAnswer = false) : defaultAnswer(defaultAnswer) {}

    void ShowMessage(const QString& text, Icon icon = Icon::Information) override;
    bool Confirm(const QString& text) override;

    void QueueAnswer(bool answer) { answers.append(answer); }

    QStringList messages;  // every message, in order
    QList<Icon> icons;     // the icon of each message
    QStringList questions; // every question, in order

private:
    QList<bool> answers;
    bool defaultAnswer;
};
