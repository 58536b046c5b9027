#include "cli/HistoryCommand.h"

#include "base/CsvText.h"
#include "cli/CCommandResult.h"
#include "cli/SessionCommandLine.h"
#include "cli/TerminalText.h"
#include "records/CBackupHistory.h"
#include "records/CRecordStore.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QLocale>
#include <cstdio>
#include <memory>

namespace {

QString Size(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

QString Joined(const QStringList& parts)
{
    QStringList given;
    for (const QString& part : parts) {
        if (!part.isEmpty())
            given << part;
    }
    return given.join(u' ');
}

void PrintText(const QList<CBackupRecord>& records)
{
    for (const CBackupRecord& record : records) {
        const QString application = Joined({record.application, record.version, record.dataset});
        const QStringList fields = {
            (u'#' + QString::number(record.id)).leftJustified(6),
            record.taken.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            CBackupRecord::ChangeText(record.change).leftJustified(9),
            Joined({record.address, record.systemId, record.deviceName}),
            application.isEmpty() ? QStringLiteral("-") : application,
            Size(record.size),
            record.origin,
            QStringLiteral("sha256:") + record.sha256.left(16),
        };
        TerminalText::Print(stdout, fields.join(QStringLiteral("  ")));
    }
}

void PrintCsv(const QList<CBackupRecord>& records)
{
    QString out =
        QStringLiteral("ref,taken_utc,change,system_id,address,device_name,application,version,dataset,"
                       "origin,size,sha256\r\n");
    for (const CBackupRecord& record : records)
        out += CsvText::Row({QString::number(record.id), record.taken.toString(Qt::ISODateWithMs),
                             CBackupRecord::ChangeText(record.change), record.systemId, record.address,
                             record.deviceName, record.application, record.version, record.dataset,
                             record.origin, QString::number(record.size), record.sha256});
    const QByteArray bytes = out.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// The user's records store, open; none, with the reason, when it cannot be.
int List(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The backup history: every backup fetched from a machine (tovictl backup, the window's Get "
        "a Backup, the backup before an install), newest first, with whether it changed since "
        "the machine's previous backup.\n"
        "  tovictl history export REF --out FILE   a stored backup back to a file\n"
        "  tovictl history prune --keep N | --older-than DAYS\n"
        "REF is a backup's number (#12 in the list) or the start of its SHA-256."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("machine"), QStringLiteral("Only this machine's backups."),
         QStringLiteral("ID|ADDRESS")},
        {QStringLiteral("limit"), QStringLiteral("At most N backups."), QStringLiteral("N"),
         QStringLiteral("0")},
        {QStringLiteral("format"), QStringLiteral("text, json or csv."), QStringLiteral("FORMAT"),
         QStringLiteral("text")},
    });
    CCommandResult result(QStringLiteral("history"), CCommandResult::WantsJson(arguments));
    QString error;
    if (!SessionCommandLine::Parse(parser, QStringList{QStringLiteral("tovictl history")} + arguments, error))
        return result.Refuse(error);
    if (!parser.positionalArguments().isEmpty())
        return result.Refuse(
            QStringLiteral("unknown history command %1: list (no command), export or prune (see --help)")
                .arg(parser.positionalArguments().first()));
    const QString format = parser.value(QStringLiteral("format"));
    if (format != u"text" && format != u"json" && format != u"csv")
        return result.Refuse(QStringLiteral("--format is text, json or csv"));
    CBackupHistory::Filter filter;
    filter.machine = parser.value(QStringLiteral("machine"));
    bool ok = false;
    filter.limit = parser.value(QStringLiteral("limit")).toInt(&ok);
    if (!ok || filter.limit < 0)
        return result.Refuse(QStringLiteral("--limit needs a number of backups"));

    const std::unique_ptr<CRecordStore> store =
        CRecordStore::OpenUserStore(error, CRecordStore::Access::Read);
    QList<CBackupRecord> records;
    if (!store || !CBackupHistory(*store).List(filter, records, error))
        return result.Refuse(error, CCommandResult::kExitFailed);
    if (format == u"json") {
        QJsonArray array;
        for (const CBackupRecord& record : records)
            array.append(record.ToJson());
        result.Insert(QStringLiteral("backups"), array);
        return result.Finish();
    }
    if (format == u"csv")
        PrintCsv(records);
    else
        PrintText(records);
    return CCommandResult::kExitOk;
}

int Export(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes a stored backup to a file, byte for byte. REF is "
                                                    "a backup's number or the start of its SHA-256."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("REF"), QStringLiteral("the backup"));
    parser.addOptions({
        {QStringLiteral("out"), QStringLiteral("The file to write (replaced once every byte is written)."),
         QStringLiteral("FILE")},
        {QStringLiteral("format"), QStringLiteral("text or json."), QStringLiteral("FORMAT"),
         QStringLiteral("text")},
    });
    CCommandResult result(QStringLiteral("history export"), CCommandResult::WantsJson(arguments));
    QString error;
    if (!SessionCommandLine::Parse(parser, QStringList{QStringLiteral("tovictl history export")} + arguments,
                                   error))
        return result.Refuse(error);
    const QString format = parser.value(QStringLiteral("format"));
    if (format != u"text" && format != u"json")
        return result.Refuse(QStringLiteral("--format is text or json"));
    result.SetJson(format == u"json");
    if (parser.positionalArguments().size() != 1)
        return result.Refuse(QStringLiteral("history export needs one REF (see tovictl history)"));
    const QString out = parser.value(QStringLiteral("out"));
    if (out.isEmpty())
        return result.Refuse(QStringLiteral("history export needs --out FILE"));

    const std::unique_ptr<CRecordStore> store =
        CRecordStore::OpenUserStore(error, CRecordStore::Access::Read);
    if (!store)
        return result.Refuse(error, CCommandResult::kExitFailed);
    CBackupHistory history(*store);
    qint64 id = 0;
    CBackupRecord record;
    if (!history.Resolve(parser.positionalArguments().first(), id, error) ||
        !history.Find(id, record, error) || !history.Export(id, out, error))
        return result.Refuse(error, CCommandResult::kExitFailed);
    QJsonObject object = record.ToJson();
    object.insert(QStringLiteral("file"), out);
    result.Add(object,
               QStringLiteral("#%1  %2  %3  %4").arg(record.id).arg(record.address, Size(record.size), out),
               true);
    return result.Finish();
}

int Prune(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Removes old backups from the history, and the stored contents no backup holds any more. "
        "A machine's newest backup always stays."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("keep"), QStringLiteral("Keep each machine's N newest backups."),
         QStringLiteral("N")},
        {QStringLiteral("older-than"), QStringLiteral("Remove the backups taken more than DAYS days ago."),
         QStringLiteral("DAYS")},
        {QStringLiteral("format"), QStringLiteral("text or json."), QStringLiteral("FORMAT"),
         QStringLiteral("text")},
    });
    CCommandResult result(QStringLiteral("history prune"), CCommandResult::WantsJson(arguments));
    QString error;
    if (!SessionCommandLine::Parse(parser, QStringList{QStringLiteral("tovictl history prune")} + arguments,
                                   error))
        return result.Refuse(error);
    const QString format = parser.value(QStringLiteral("format"));
    if (format != u"text" && format != u"json")
        return result.Refuse(QStringLiteral("--format is text or json"));
    result.SetJson(format == u"json");
    if (!parser.positionalArguments().isEmpty())
        return result.Refuse(QStringLiteral("history prune takes no arguments but options (see --help)"));
    const bool keepSet = parser.isSet(QStringLiteral("keep"));
    const bool ageSet = parser.isSet(QStringLiteral("older-than"));
    if (keepSet == ageSet)
        return result.Refuse(QStringLiteral("history prune needs one of --keep N and --older-than DAYS"));
    CBackupHistory::PruneRule rule;
    bool ok = false;
    if (keepSet) {
        rule.keep = parser.value(QStringLiteral("keep")).toInt(&ok);
        if (!ok || rule.keep < 1)
            return result.Refuse(QStringLiteral("--keep needs a number of backups from 1 up"));
    } else {
        const int days = parser.value(QStringLiteral("older-than")).toInt(&ok);
        if (!ok || days < 0 || days > 100000)
            return result.Refuse(QStringLiteral("--older-than needs a number of days"));
        rule.olderThan = QDateTime::currentDateTimeUtc().addDays(-days);
    }

    const std::unique_ptr<CRecordStore> store = CRecordStore::OpenUserStore(error);
    CBackupHistory::Pruned pruned;
    if (!store || !CBackupHistory(*store).Prune(rule, pruned, error))
        return result.Refuse(error, CCommandResult::kExitFailed);
    result.Insert(QStringLiteral("removed"), QJsonObject{{QStringLiteral("backups"), pruned.backups},
                                                         {QStringLiteral("contents"), pruned.contents},
                                                         {QStringLiteral("bytes"), double(pruned.bytes)}});
    if (!result.Json())
        TerminalText::Print(stdout, QStringLiteral("removed %1 backups and %2 stored contents (%3)")
                                        .arg(pruned.backups)
                                        .arg(pruned.contents)
                                        .arg(Size(pruned.bytes)));
    return result.Finish();
}

} // namespace

namespace HistoryCommand {

int Run(const QStringList& arguments)
{
    const QString command = arguments.value(0);
    if (command == u"export")
        return Export(arguments.mid(1));
    if (command == u"prune")
        return Prune(arguments.mid(1));
    return List(arguments);
}

} // namespace HistoryCommand
