#pragma once

#include "session/CSessionRows.h"

#include <QHash>
#include <QString>
#include <cstdio>

// tovictl's progress: each change of a machine's status is one line on the stream ("198.18.1.7  Up"); a text
// the machine's last line already shows is not printed again.
class CStatusLines
{
public:
    explicit CStatusLines(std::FILE* stream = stderr) : stream(stream) {}

    void Show(const CSessionRows::Row& row);

private:
    std::FILE* stream;
    QHash<uint32_t, QString> shown; // the last line printed per address
};
