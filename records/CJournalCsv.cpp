/*
 * Formats journal entries as CSV lines, leaving quoting and line ends to CsvText::Row. The Header
 * columns must stay in the same order as Row's fields.
 */
#include "records/CJournalCsv.h"

#include "base/CsvText.h"

#include <QJsonDocument>
#include <QStringList>

QString CJournalCsv::Header()
{
    return QStringLiteral("id,started_utc,duration_ms,outcome,operation,system_id,address,device_name,"
                          "operator,workstation,program,version,parameters,files,status\r\n");
}

QString CJournalCsv::Row(const CJournalEntry& entry)
{
    // An entry without a duration leaves that field empty. Parameters go out as single-line JSON
    // so they fit in one field.
    const QString fields[] = {
        QString::number(entry.id),
        entry.started.toUTC().toString(Qt::ISODateWithMs),
        entry.durationMs ? QString::number(*entry.durationMs) : QString(),
        CJournalEntry::OutcomeText(entry.outcome),
        entry.operation,
        entry.systemId,
        entry.address,
        entry.deviceName,
        entry.operatorName,
        entry.workstation,
        entry.program,
        entry.version,
        QString::fromUtf8(QJsonDocument(entry.parameters).toJson(QJsonDocument::Compact)),
        FileList(entry),
        entry.statusText,
    };
    return CsvText::Row(QStringList(std::begin(fields), std::end(fields)));
}

QString CJournalCsv::FileList(const CJournalEntry& entry)
{
    QStringList files;
    for (const CJournalEntry::File& file : entry.files)
        files << QStringLiteral("%1 %2 sha256:%3").arg(file.direction, file.name, file.sha256);
    return files.join(QStringLiteral("; "));
}
