#pragma once

#include "platform/CLogSink.h"
#include "ui/CGBCGPEdit.h"

// The operator's log at the bottom of the main window: read-only, grey, plain text that only grows until it
// is cleared. It holds at most 32,768 characters (a line break counting two); what is appended beyond that is
// dropped, so a full log keeps its beginning. It starts hidden; the main window shows it through its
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
};
