#pragma once

#include "platform/COperatorPrompt.h"

#include <QStringList>

// The operator prompt of a terminal run: messages go to standard error, questions get the answer
// given on the command line (no by default), so that scripts never hang on a question.
class CConsolePrompt : public COperatorPrompt
{
public:
    explicit CConsolePrompt(bool answer = false) : answer(answer) {}
    void ShowMessage(const QString& text, Icon icon = Icon::Information) override;
    bool Confirm(const QString& text) override;

    // The messages shown, in order.
    const QStringList& Messages() const { return messages; }

private:
    bool answer;
    QStringList messages;
};
