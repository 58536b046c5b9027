/*
 * Reads the operations journal from the record store and prints the entries the options select.
 * The options become one COperationsJournal::Filter, and bad dates, outcomes or limits are refused
 * before the store is opened read-only. Text output pulls pages from CJournalPages and prints each
 * entry as one aligned line. CSV and JSON hand the filter to CJournalExport, which streams into
 * standard output; the JSON form is wrapped by hand in the command's document.
 */
#include "cli/JournalCommand.h"

#include "cli/CCommandResult.h"
#include "cli/SessionCommandLine.h"
#include "cli/TerminalText.h"
#include "records/CJournalCsv.h"
#include "records/CJournalExport.h"
#include "records/CJournalPages.h"
#include "records/COperationsJournal.h"
#include "records/CRecordStore.h"

#include <QCommandLineParser>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <cstdio>

namespace {

// A date "YYYY-MM-DD" or a UTC date and time "YYYY-MM-DDTHH:MM[:SS][Z]". A date alone given as --until
// takes in the whole day.
std::optional<QDateTime> ParseTime(const QString& text, bool endOfDay)
{
    // A plain date is tried first. Day D gives D at 00:00 UTC, or D+1 at 00:00 with endOfDay.
    // Because the filter keeps times before --until, a bare date there takes in all of day D.
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (date.isValid()) {
        const QDateTime start(date, QTime(0, 0), Qt::UTC);
        return endOfDay ? start.addDays(1) : start;
    }
    QString stamp = text;
    // A trailing Z is dropped before the ISO parse, and the result is marked UTC afterwards. So a
    // stamp reads as UTC whether or not the Z was given.
    if (stamp.endsWith(u'Z'))
        stamp.chop(1);
    QDateTime time = QDateTime::fromString(stamp, Qt::ISODate);
    if (!time.isValid())
        return std::nullopt;
    time.setTimeSpec(Qt::UTC);
    return time;
}

QString Duration(const CJournalEntry& entry)
{
    // With no duration recorded the column shows "-". Otherwise milliseconds become seconds with
    // one decimal: for example, 1234 ms gives "1.2s".
    if (!entry.durationMs)
        return QStringLiteral("-");
    return QString::number(double(*entry.durationMs) / 1000.0, 'f', 1) + u's';
}

void PrintText(const QList<CJournalEntry>& entries)
{
    for (const CJournalEntry& entry : entries) {
        // The machine column is the address followed by the system id and the device name, each
        // only when it is not empty.
        QStringList machine{entry.address};
        for (const QString& part : {entry.systemId, entry.deviceName}) {
            if (!part.isEmpty())
                machine << part;
        }
        // Fixed widths keep the columns aligned: duration right-justified to 7, outcome and
        // operation left-justified to 11. Longer text is not cut; it pushes the rest of the line
        // along.
        QString line = QStringLiteral("%1  %2  %3  %4  %5  %6@%7  %8")
                           .arg(entry.started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                Duration(entry).rightJustified(7),
                                CJournalEntry::OutcomeText(entry.outcome).leftJustified(11),
                                entry.operation.leftJustified(11), machine.join(u' '), entry.operatorName,
                                entry.workstation, entry.statusText);
        if (!entry.files.isEmpty())
            line += QStringLiteral("  [") + CJournalCsv::FileList(entry) + u']';
        TerminalText::Print(stdout, line);
    }
}

} // namespace

namespace JournalCommand {

int Run(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The operations journal: every operation on a machine, from the window and from "
                       "tovictl, newest first.\n"
                       "Times are UTC; DATE is YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS]."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("machine"), QStringLiteral("Only this machine's records."),
         QStringLiteral("ID|ADDRESS")},
        {QStringLiteral("operation"), QStringLiteral("Only this operation (poll, firmware, backup, ...)."),
         QStringLiteral("NAME")},
        {QStringLiteral("since"), QStringLiteral("Only operations started at or after DATE."),
         QStringLiteral("DATE")},
        {QStringLiteral("until"),
         QStringLiteral("Only operations started before DATE (a date: up to its end)."),
         QStringLiteral("DATE")},
        {QStringLiteral("outcome"), QStringLiteral("ok, failed, skipped or interrupted."),
         QStringLiteral("X")},
        {QStringLiteral("limit"), QStringLiteral("At most N records."), QStringLiteral("N"),
         QStringLiteral("0")},
        {QStringLiteral("format"), QStringLiteral("text, json or csv."), QStringLiteral("FORMAT"),
         QStringLiteral("text")},
    });
    CCommandResult result(QStringLiteral("journal"), CCommandResult::WantsJson(arguments));
    QString error;
    // The parser expects a program name first, so one is put before the arguments that follow
    // "journal".
    if (!SessionCommandLine::Parse(parser, QStringList{QStringLiteral("tovictl journal")} + arguments, error))
        return result.Refuse(error);
    if (!parser.positionalArguments().isEmpty())
        return result.Refuse(QStringLiteral("journal takes no arguments but options (see --help)"));
    const QString format = parser.value(QStringLiteral("format"));
    if (format != u"text" && format != u"json" && format != u"csv")
        return result.Refuse(QStringLiteral("--format is text, json or csv"));

    COperationsJournal::Filter filter;
    filter.machine = parser.value(QStringLiteral("machine"));
    filter.operation = parser.value(QStringLiteral("operation"));
    // --since and --until share one parse. Only --until takes the end of a bare date, and each
    // parsed time goes to the filter field for its option.
    for (const auto& [option, endOfDay] :
         {std::pair{QStringLiteral("since"), false}, {QStringLiteral("until"), true}}) {
        if (!parser.isSet(option))
            continue;
        const std::optional<QDateTime> time = ParseTime(parser.value(option), endOfDay);
        if (!time)
            return result.Refuse(
                QStringLiteral("--%1 needs YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS]").arg(option));
        (endOfDay ? filter.until : filter.since) = time;
    }
    if (parser.isSet(QStringLiteral("outcome"))) {
        filter.outcome = CJournalEntry::ParseOutcome(parser.value(QStringLiteral("outcome")));
        if (!filter.outcome)
            return result.Refuse(QStringLiteral("--outcome is ok, failed, skipped or interrupted"));
    }
    bool ok = false;
    // The limit defaults to "0". Text that is not a number, or is negative, is refused.
    filter.limit = parser.value(QStringLiteral("limit")).toInt(&ok);
    if (!ok || filter.limit < 0)
        return result.Refuse(QStringLiteral("--limit needs a number of records"));

    CRecordsConfig config;
    // Failure to load the config or open the store is exit 1, not a usage error.
    if (!CRecordsConfig::Load(config, error))
        return result.Refuse(error, CCommandResult::kExitFailed);
    CRecordStore store(config);
    if (!store.Open(error, CRecordStore::Access::Read))
        return result.Refuse(error, CCommandResult::kExitFailed);
    const COperationsJournal journal(store);

    // Written as it is read, a page at a time: a journal of any size takes one page of memory.
    if (format == u"text") {
        CJournalPages pages(journal, filter);
        QList<CJournalEntry> page;
        // Output ends when Next returns false or an empty page. A non-empty error afterwards is a
        // failure, even if some pages were already printed.
        while (pages.Next(page, error) && !page.isEmpty())
            PrintText(page);
        if (!error.isEmpty())
            return result.Refuse(error, CCommandResult::kExitFailed);
        return CCommandResult::kExitOk;
    }
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly)) // through stdio's own buffer, as every other line
        return result.Refuse(out.errorString(), CCommandResult::kExitFailed);
    // The export fills this in, and nothing here reads it afterwards.
    qint64 written = 0;
    if (format == u"csv") {
        const bool exported =
            CJournalExport::Write(journal, filter, CJournalExport::Format::Csv, out, written, error);
        out.close();
        return exported ? CCommandResult::kExitOk : result.Refuse(error, CCommandResult::kExitFailed);
    }
    // The command's JSON document with its records streamed in, "ok" and any error after them.
    out.write("{\n\"command\": \"journal\",\n\"machines\": [],\n\"records\": ");
    const bool exported =
        CJournalExport::Write(journal, filter, CJournalExport::Format::Json, out, written, error);
    // For an error text E, the compact array is ["E"] with E escaped. chopped(1) drops the closing
    // bracket and mid(1) the opening one, leaving the quoted string.
    QByteArray end = exported ? QByteArray(",\n\"ok\": true") : QByteArray(",\n\"ok\": false,\n\"error\": ");
    if (!exported) // a JSON string: the one value of a compact array, without its brackets
        end += QJsonDocument(QJsonArray{error}).toJson(QJsonDocument::Compact).chopped(1).mid(1);
    out.write(end + "\n}\n");
    out.close();
    // The error is also printed after the document is closed, so standard output stays one
    // complete JSON document while the exit status is 1.
    if (!exported) {
        TerminalText::Error(error);
        return CCommandResult::kExitFailed;
    }
    return CCommandResult::kExitOk;
}

} // namespace JournalCommand
