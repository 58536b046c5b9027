#pragma once

#include "platform/CLogSink.h"

#include <cstdio>

// The log as lines on a terminal stream (standard error for tovictl, so that standard output carries
// only the result).
class CConsoleLogSink : public CLogSink
{
public:
    explicit CConsoleLogSink(std::FILE* stream = stderr) : stream(stream) {}
    void AppendLog(QStringView text, int lineBreaks) override;

private:
    std::FILE* stream;
};
