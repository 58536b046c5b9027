#pragma once

#include "session/CSessionRows.h"

#include <QHash>
#include <QString>
#include <cstdio>

// tovictl's progress: each change of a machine's status is one line on the stream ("198.18.1.7  Up"); a text
// the machine's last line already shows is not printed again. With `tenths`, the "Sending" and "Got"
// percentages only at each tenth, so that a large file gives a few lines per machine.
class CStatusLines
{
public:
    explicit CStatusLines(std::FILE* stream = stderr, bool tenths = false) : stream(stream), tenths(tenths) {}

    void Show(const CSessionRows::Row& row);

private:
    std::FILE* stream;
    bool tenths;
    QHash<const CMachine*, QString> shown; // the last text (or percentage's tenth) shown per row's record
};
