#pragma once

#include "platform/CLogSink.h"

#include <QString>
#include <QStringList>

// A log kept in memory with CR LF line breaks, for tests and tools.
class CTextLogSink : public CLogSink
{
public:
    void AppendLog(QStringView text, int lineBreaks) override;

    // The whole log.
    const QString& Text() const { return text; }
    // The log split at its line breaks, without a trailing empty line.
    QStringList Lines() const;
    void Clear() { text.clear(); }

private:
    QString text;
};
