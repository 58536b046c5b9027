#pragma once

#include <QStringView>

// Where operations write operator-visible log lines: the log window in the GUI, a terminal or a
// buffer elsewhere.
class CLogSink
{
public:
    virtual ~CLogSink() = default;
    // Appends the text, then that many line breaks; 1 for a whole line, 0 continues the line.
    virtual void AppendLog(QStringView text, int lineBreaks) = 0;
    // The next text starts an entry of its own (an install's report): a log that must drop old text drops
    // whole entries first.
    virtual void BeginEntry() {}
};
