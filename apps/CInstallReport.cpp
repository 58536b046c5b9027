/*
 * Forwards install report text to the log sink, and writes nothing while no sink is set.
 */
#include "apps/CInstallReport.h"

#include "platform/CLogSink.h"

void CInstallReport::AppendReport(QStringView text, int lineBreaks) const
{
    if (sink)
        sink->AppendLog(text, lineBreaks);
}
