#pragma once

#include <QStringView>

class CLogSink;

// Where an install writes its report: the log window in the program, a terminal or a file in
// tovictl, a buffer in tests. Without a sink nothing is written.
class CInstallReport
{
public:
    explicit CInstallReport(CLogSink* sink = nullptr) : sink(sink) {}

    void SetSink(CLogSink* newSink) { sink = newSink; }
    CLogSink* Sink() const { return sink; }

    // Appends the text, then that many line breaks.
    void AppendReport(QStringView text, int lineBreaks) const;

private:
    CLogSink* sink = nullptr;
};
