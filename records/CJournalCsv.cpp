#include "records/CJournalCsv.h"

#include <QJsonDocument>
#include <QStringList>

QString CJournalCsv::Header()
{
    return QStringLiteral("id,started_utc,duration_ms,outcome,operation,system_id,address,device_name,"
                          "operator,workstation,program,version,parameters,files,status\r\n");
}

QString CJournalCsv::Row(const CJournalEntry& entry)
{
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
    QStringList row;
    for (const QString& field : fields)
        row << Field(field);
    return row.join(u',') + QStringLiteral("\r\n");
}

QString CJournalCsv::FileList(const CJournalEntry& entry)
{
    QStringList files;
    for (const CJournalEntry::File& file : entry.files)
        files << QStringLiteral("%1 %2 sha256:%3").arg(file.direction, file.name, file.sha256);
    return files.join(QStringLiteral("; "));
}

QString CJournalCsv::Field(QString text)
{
    if (!text.isEmpty() && QStringView(u"=+-@").contains(text.front()))
        text.prepend(u'\'');
    if (text.contains(u',') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r')) {
        text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        text = u'"' + text + u'"';
    }
    return text;
}
