#pragma once

#include "platform/CLogSink.h"
#include "ui/CGBCGPEdit.h"

// The operator's log at the bottom of the main window: read-only, grey, plain text. It holds at most 32,768
// characters (a line break counting two); when an append would go beyond that, the oldest lines are dropped
// first, so a full log always shows the newest text. It starts hidden; the main window shows it through its
// splitter. Operations write to it as their CLogSink.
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

    void Clear();

private:
    // Drops whole lines from the beginning until `needed` more characters fit under the limit.
    void MakeRoom(int needed);
};
