#include "apps/CInstallConclusion.h"

#include "platform/CLogSink.h"

QString CInstallConclusion::ResultLine(bool failed, const QString& rowText)
{
    if (failed)
        return QStringLiteral("Result: failed: %1")
            .arg(rowText.isEmpty() ? QStringLiteral("no status") : rowText);
    QString what = rowText;
    // The restart proof's "Ok. Running Press 2.0." and "Ok. Back."; the install's own "App Installed.
    // Restarted."
    for (const QString& prefix : {QStringLiteral("Ok. "), QStringLiteral("App Installed. ")}) {
        if (what.startsWith(prefix))
            what = what.mid(prefix.size());
    }
    if (what.endsWith(u'.'))
        what.chop(1);
    if (what.isEmpty())
        return QStringLiteral("Result: installed");
    what[0] = what[0].toLower();
    return QStringLiteral("Result: installed, %1").arg(what);
}

QString CInstallConclusion::Conclude(bool failed, const QString& rowText)
{
    // The report is kept with the log's line breaks; the journal keeps plain ones.
    text += ResultLine(failed, rowText) + QStringLiteral("\r\n");
    if (CLogSink* sink = report.Sink()) {
        sink->BeginEntry();
        sink->AppendLog(text, 0);
    }
    return QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}
