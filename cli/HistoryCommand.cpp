/*
 * Runs the history command group: `Run` picks export, prune or verify by the first argument and
 * sends every other command line to the listing. Each subcommand builds its own
 * `QCommandLineParser`, reads it through `SessionCommandLine::Parse`, checks its options, opens
 * the user's record store, and makes one `CBackupHistory` call. It reports through a
 * `CCommandResult`, as JSON or as lines of text. Every refusal returns early with the status
 * `Refuse` gives. Option errors use its default status, while a store or history failure passes
 * `kExitFailed`.
 */
#include "cli/HistoryCommand.h"

#include "base/CsvText.h"
#include "cli/CCommandResult.h"
#include "cli/SessionCommandLine.h"
#include "cli/TerminalText.h"
#include "platform/COutputFile.h"
#include "records/CBackupHistory.h"
#include "records/CRecordStore.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QLocale>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

// Formats through the C locale, so sizes read the same under any user locale. The traditional
// format counts in 1024s with one decimal, so 1536 bytes gives "1.5 KB".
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

// One line per record, with fields two spaces apart. `leftJustified` pads the reference to 6 and
// the change to 9 so columns line up, but it does not cut longer values. The hash is shown by its
// first 16 characters only.
void PrintText(const QList<CBackupRecord>& records)
{
    for (const CBackupRecord& record : records) {
        // An empty application triple is shown as "-", so the column is never blank.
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
        QString line = fields.join(QStringLiteral("  "));
        // Only records flagged with an identity change get the extra text, so ordinary lines end
        // with the hash.
        if (record.identityChanged)
            line += QStringLiteral("  ") + record.IdentityChangeText();
        TerminalText::Print(stdout, line);
    }
}

// The header names 14 columns in the same order as the 14 values of each row, so a column added to
// one must be added to the other at the same place. Rows end in CRLF, like the header.
void PrintCsv(const QList<CBackupRecord>& records)
{
    QString out =
        QStringLiteral("ref,taken_utc,change,system_id,address,device_name,application,version,dataset,"
                       "origin,size,sha256,app_guid,identity_changed\r\n");
    for (const CBackupRecord& record : records)
        out += CsvText::Row({QString::number(record.id), record.taken.toString(Qt::ISODateWithMs),
                             CBackupRecord::ChangeText(record.change), record.systemId, record.address,
                             record.deviceName, record.application, record.version, record.dataset,
                             record.origin, QString::number(record.size), record.sha256, record.appGuid,
                             record.IdentityChangeText()});
    // The whole CSV is built in memory and written once as UTF-8 bytes straight to stdout, outside
    // `TerminalText`.
    const QByteArray bytes = out.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    // Flushes so the CSV is out before the command returns its status.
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
        "  tovictl history verify [--repair]       checks every stored backup against its SHA-256\n"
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
    // The result exists before parsing so that even a parse refusal is reported through it, in the
    // form `WantsJson` picks from the raw arguments.
    CCommandResult result(QStringLiteral("history"), CCommandResult::WantsJson(arguments));
    QString error;
    // `QCommandLineParser` takes the first element as the program name, so the command words are
    // put in front. Help and errors then show "tovictl history".
    if (!SessionCommandLine::Parse(parser, QStringList{QStringLiteral("tovictl history")} + arguments, error))
        return result.Refuse(error);
    // `Run` sends any first word other than export, prune or verify here. An unknown subcommand
    // therefore arrives as a positional argument and is refused with the list of known ones.
    if (!parser.positionalArguments().isEmpty())
        return result.Refuse(
            QStringLiteral(
                "unknown history command %1: list (no command), export, prune or verify (see --help)")
                .arg(parser.positionalArguments().first()));
    const QString format = parser.value(QStringLiteral("format"));
    if (format != u"text" && format != u"json" && format != u"csv")
        return result.Refuse(QStringLiteral("--format is text, json or csv"));
    CBackupHistory::Filter filter;
    filter.machine = parser.value(QStringLiteral("machine"));
    bool ok = false;
    // The default "0" passes through unchanged. A value that is not a number or is negative is
    // refused.
    filter.limit = parser.value(QStringLiteral("limit")).toInt(&ok);
    if (!ok || filter.limit < 0)
        return result.Refuse(QStringLiteral("--limit needs a number of backups"));

    // Opened for reading only. A null store comes back with the reason in `error`.
    const std::unique_ptr<CRecordStore> store =
        CRecordStore::OpenUserStore(error, CRecordStore::Access::Read);
    QList<CBackupRecord> records;
    // If the store did not open, `List` is never called. Either failure is refused with
    // `kExitFailed` rather than the usage status.
    if (!store || !CBackupHistory(*store).List(filter, records, error))
        return result.Refuse(error, CCommandResult::kExitFailed);
    if (format == u"json") {
        QJsonArray array;
        for (const CBackupRecord& record : records)
            array.append(record.ToJson());
        result.Insert(QStringLiteral("backups"), array);
        return result.Finish();
    }
    // Text and CSV go straight to stdout and return `kExitOk` without `Finish`. Only the JSON path
    // reports through the result.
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
    // The format is applied only after it has been checked, so earlier refusals keep the form
    // `WantsJson` chose.
    result.SetJson(format == u"json");
    if (parser.positionalArguments().size() != 1)
        return result.Refuse(QStringLiteral("history export needs one REF (see tovictl history)"));
    const QString out = parser.value(QStringLiteral("out"));
    if (out.isEmpty())
        return result.Refuse(QStringLiteral("history export needs --out FILE"));
    // When the output names standard output, the backup's bytes share stdout, so a JSON report
    // there would mix with them and is refused.
    const bool toStdout = COutputFile::NamesStandardOutput(out);
    if (toStdout && result.Json())
        return result.Refuse(QStringLiteral("the backup goes to standard output: give no --format json"));

    const std::unique_ptr<CRecordStore> store =
        CRecordStore::OpenUserStore(error, CRecordStore::Access::Read);
    if (!store)
        return result.Refuse(error, CCommandResult::kExitFailed);
    CBackupHistory history(*store);
    qint64 id = 0;
    CBackupRecord record;
    // Order matters here. `Resolve` turns REF (a number or a hash prefix) into an id, and both
    // `Find` and `Export` need that id. `Find` loads the record for the report. The first call
    // that fails stops the chain, and its error is the one reported.
    if (!history.Resolve(parser.positionalArguments().first(), id, error) ||
        !history.Find(id, record, error) || !history.Export(id, out, error))
        return result.Refuse(error, CCommandResult::kExitFailed);
    // The summary goes to stderr through `TerminalText::Error`, so stdout carries the exported
    // bytes alone.
    if (toStdout) { // the backup's bytes alone are the output
        TerminalText::Error(
            QStringLiteral("#%1  %2  %3").arg(record.id).arg(record.address, Size(record.size)));
        return CCommandResult::kExitOk;
    }
    // The JSON entry is the record's own object plus the path it was written to.
    QJsonObject object = record.ToJson();
    object.insert(QStringLiteral("file"), out);
    result.Add(object,
               QStringLiteral("#%1  %2  %3  %4").arg(record.id).arg(record.address, Size(record.size), out),
               true);
    return result.Finish();
}

// Parses a history subcommand that takes options alone and a --format of text or json; the refusal's exit
// status when the command line does not read.
std::optional<int> ParseOptionsOnly(QCommandLineParser& parser, const QString& name,
                                    const QStringList& arguments, CCommandResult& result)
{
    QString error;
    if (!SessionCommandLine::Parse(parser, QStringList{QStringLiteral("tovictl history ") + name} + arguments,
                                   error))
        return result.Refuse(error);
    const QString format = parser.value(QStringLiteral("format"));
    if (format != u"text" && format != u"json")
        return result.Refuse(QStringLiteral("--format is text or json"));
    result.SetJson(format == u"json");
    // These subcommands take no positional arguments. A stray word is refused with the
    // subcommand's name, after the format is set so the refusal uses it.
    if (!parser.positionalArguments().isEmpty())
        return result.Refuse(
            QStringLiteral("history %1 takes no arguments but options (see --help)").arg(name));
    // No value means the command line read well and the caller goes on. Any int `Refuse` returns
    // becomes the caller's exit status.
    return std::nullopt;
}

int Prune(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Removes old backups from the history, and the stored contents no backup holds any more. "
        "A machine's newest backup always stays, and so do the two on either side of an identity change "
        "(a system ID stored from another address or with another application)."));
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
    if (const std::optional<int> refused =
            ParseOptionsOnly(parser, QStringLiteral("prune"), arguments, result))
        return *refused;
    QString error;
    const bool keepSet = parser.isSet(QStringLiteral("keep"));
    const bool ageSet = parser.isSet(QStringLiteral("older-than"));
    // One comparison refuses both mistakes: giving neither option or giving both.
    if (keepSet == ageSet)
        return result.Refuse(QStringLiteral("history prune needs one of --keep N and --older-than DAYS"));
    CBackupHistory::PruneRule rule;
    bool ok = false;
    if (keepSet) {
        // A keep of 0 would remove every backup and is refused. The listed rule still keeps each
        // machine's newest one.
        rule.keep = parser.value(QStringLiteral("keep")).toInt(&ok);
        if (!ok || rule.keep < 1)
            return result.Refuse(QStringLiteral("--keep needs a number of backups from 1 up"));
    } else {
        const int days = parser.value(QStringLiteral("older-than")).toInt(&ok);
        // Days run from 0 to 100000. The cutoff is that many days before the current UTC time, so
        // --older-than 30 removes backups taken before now minus 30 days.
        if (!ok || days < 0 || days > 100000)
            return result.Refuse(QStringLiteral("--older-than needs a number of days"));
        rule.olderThan = QDateTime::currentDateTimeUtc().addDays(-days);
    }

    // Opened without the `Read` access that list and export ask for, since prune removes records
    // and stored contents.
    const std::unique_ptr<CRecordStore> store = CRecordStore::OpenUserStore(error);
    CBackupHistory::Pruned pruned;
    if (!store || !CBackupHistory(*store).Prune(rule, pruned, error))
        return result.Refuse(error, CCommandResult::kExitFailed);
    result.Insert(QStringLiteral("removed"), QJsonObject{{QStringLiteral("backups"), pruned.backups},
                                                         {QStringLiteral("contents"), pruned.contents},
                                                         {QStringLiteral("bytes"), double(pruned.bytes)}});
    // In JSON mode the inserted "removed" object is the whole report. Text mode adds one human
    // line before `Finish`.
    if (!result.Json())
        TerminalText::Print(stdout, QStringLiteral("removed %1 backups and %2 stored contents (%3)")
                                        .arg(pruned.backups)
                                        .arg(pruned.contents)
                                        .arg(Size(pruned.bytes)));
    return result.Finish();
}

// Turns the backups holding one damaged content into the JSON array placed under that content.
QJsonArray BackupsJson(const QList<CBackupRecord>& backups)
{
    QJsonArray array;
    for (const CBackupRecord& backup : backups)
        array.append(backup.ToJson());
    return array;
}

int Verify(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Checks every stored backup's contents against their SHA-256, and lists the damaged ones with the "
        "backups that hold them (exit status 1 when any is damaged). A backup of the same application "
        "stores its bytes again by itself. --repair removes the damaged contents and their backups, "
        "which can no longer be exported or installed; the bytes cannot be made again from the store."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("repair"),
         QStringLiteral("Remove the damaged contents and the backups holding them.")},
        {QStringLiteral("format"), QStringLiteral("text or json."), QStringLiteral("FORMAT"),
         QStringLiteral("text")},
    });
    CCommandResult result(QStringLiteral("history verify"), CCommandResult::WantsJson(arguments));
    if (const std::optional<int> refused =
            ParseOptionsOnly(parser, QStringLiteral("verify"), arguments, result))
        return *refused;
    QString error;
    const bool repair = parser.isSet(QStringLiteral("repair"));

    const std::unique_ptr<CRecordStore> store = CRecordStore::OpenUserStore(error);
    CBackupHistory::Verified verified;
    // Verify checks every stored content and, with repair, removes the damaged ones. It fills
    // `verified` with counts and with each damaged content and the backups that hold it.
    if (!store || !CBackupHistory(*store).Verify(repair, verified, error))
        return result.Refuse(error, CCommandResult::kExitFailed);
    QJsonArray damaged;
    for (const CBackupHistory::Damaged& content : verified.damaged)
        damaged.append(QJsonObject{{QStringLiteral("sha256"), content.sha256},
                                   {QStringLiteral("size"), double(content.size)},
                                   {QStringLiteral("backups"), BackupsJson(content.backups)}});
    result.Insert(QStringLiteral("checked"), QJsonObject{{QStringLiteral("contents"), verified.contents},
                                                         {QStringLiteral("bytes"), double(verified.bytes)}});
    result.Insert(QStringLiteral("damaged"), damaged);
    // Repair removes every damaged content, so the removed-contents count is the number damaged.
    if (repair)
        result.Insert(QStringLiteral("removed"),
                      QJsonObject{{QStringLiteral("backups"), verified.removedBackups},
                                  {QStringLiteral("contents"), verified.damaged.size()}});
    if (!result.Json()) {
        // One line per damaged content, listing each backup that held it by number, machine and
        // time. With --repair the label says those backups went with it.
        for (const CBackupHistory::Damaged& content : verified.damaged) {
            QStringList backups;
            for (const CBackupRecord& backup : content.backups)
                backups << QStringLiteral("#%1 (%2 %3)")
                               .arg(backup.id)
                               .arg(Joined({backup.address, backup.systemId}),
                                    backup.taken.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
            TerminalText::Print(
                stdout, QStringLiteral("damaged  sha256:%1  %2  %3: %4")
                            .arg(content.sha256.left(16), Size(content.size),
                                 repair ? QStringLiteral("removed with backups") : QStringLiteral("backups"),
                                 backups.join(QStringLiteral(", "))));
        }
        QString summary = QStringLiteral("checked %1 stored contents (%2): %3 damaged")
                              .arg(verified.contents)
                              .arg(Size(verified.bytes))
                              .arg(verified.damaged.size());
        // The summary's tail depends on the case. Nothing extra is added when nothing is damaged.
        // After repair it gives the count of removed backups and asks for fresh backups. Without
        // repair it points to the next backup or to --repair.
        if (repair && !verified.damaged.isEmpty())
            summary += QStringLiteral("; removed them and %1 backups; back those machines up again")
                           .arg(verified.removedBackups);
        else if (!verified.damaged.isEmpty())
            summary += QStringLiteral("; the next backup of the same application replaces them, "
                                      "--repair removes them and their backups");
        TerminalText::Print(stdout, summary);
    }
    if (verified.damaged.isEmpty())
        return result.Finish();
    // Damage found: exit status 1 and "ok": false, repaired or not (backups were lost).
    return result.Refuse(QStringLiteral("%1 stored contents are damaged").arg(verified.damaged.size()),
                         CCommandResult::kExitFailed, false);
}

} // namespace

namespace HistoryCommand {

// `value(0)` gives an empty string when there are no arguments, so a bare command lists. `List`
// receives the full arguments, with the first word not removed, so its options are parsed and an
// unknown word is refused there.
int Run(const QStringList& arguments)
{
    const QString command = arguments.value(0);
    if (command == u"export")
        return Export(arguments.mid(1));
    if (command == u"prune")
        return Prune(arguments.mid(1));
    if (command == u"verify")
        return Verify(arguments.mid(1));
    return List(arguments);
}

} // namespace HistoryCommand
