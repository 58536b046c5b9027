#pragma once

#include "platform/CLogSink.h"
#include "ui/CGBCGPEdit.h"

#include <QList>

// The operator's log at the bottom of the main window: read-only, grey, plain text. It holds at most 32,768
// characters (a line break counting two); when an append would go beyond that, the oldest lines are dropped
// first (whole entries, when entries such as install reports were begun, so that no report is left cut at its
// top), so a full log always shows the newest text. Nothing clears it but the operator's "Clear Log". It
// starts hidden; the main window shows it through its splitter. Operations write to it as their CLogSink.
class CLogWindow : public CGBCGPEdit, public CLogSink
{
    Q_OBJECT

public:
    static constexpr int textLimit = 32768;

    explicit CLogWindow(QWidget* parent = nullptr);
    ~CLogWindow() override;

    // Appends the text at the end, then lineBreaks line breaks (CR LF each): 1 ends a whole line, 0 continues
    // the current one. Each piece goes in at the end of the text with the caret scrolled into view.
    void AppendLog(QStringView text, int lineBreaks) override;
    void BeginEntry() override;

    void Clear();

private:
    // Drops whole lines from the beginning until `needed` more characters fit under the limit.
    void MakeRoom(int needed);

    QList<int> entryStarts; // document positions where entries begin, oldest first
};
