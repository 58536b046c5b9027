#pragma once

#include "records/CJournalEntry.h"
#include "records/CJournalWeeks.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantList>
#include <memory>
#include <optional>

class CRecordStore;

// The operations journal on a store: a record written when a machine's operation starts, completed when
// it ends. A record never completed reads as interrupted.
class COperationsJournal
{
public:
    struct Filter
    {
        QString machine;                // a system ID or an address
        QString operation;              // exact
        std::optional<QDateTime> since; // started at or after
        std::optional<QDateTime> until; // started before
        std::optional<CJournalEntry::Outcome> outcome;
        // Column filters: the field's text contains the given text, without regard to case (on SQLite, of
        // ASCII letters only). Started reads "yyyy-MM-dd HH:mm:ss" (UTC), Outcome "interrupted" for a record
        // never completed, Program the program and its version, Files any file's name or digest.
        enum class Field
        {
            Started,
            Operation,
            Outcome,
            Address,
            DeviceName,
            SystemId,
            Status,
            Operator,
            Workstation,
            Program,
            Files,
            Parameters,
        };
        QList<QPair<Field, QString>> contains;
        // Paging: only the records that come after this one, newest first.
        struct Position
        {
            qint64 startedMs = 0;
            qint64 id = 0;
        };
        std::optional<Position> after;
        int limit = 0; // 0: all
    };

    explicit COperationsJournal(CRecordStore& store);
    ~COperationsJournal();
    COperationsJournal(const COperationsJournal&) = delete;
    COperationsJournal& operator=(const COperationsJournal&) = delete;

    // Writes the started record (outcome, duration and status empty) with its files; sets entry.id.
    bool Start(CJournalEntry& entry, QString& error);
    // What a started record learns when it ends: a machine known by its address alone has told its system
    // ID and device name by then.
    struct Completion
    {
        qint64 durationMs = 0;
        CJournalEntry::Outcome outcome = CJournalEntry::Outcome::Ok;
        QString statusText;
        QList<CJournalEntry::File> received;
        QString systemId;   // empty: as recorded at the start
        QString deviceName; // empty: as recorded at the start
        QString report;     // the machine's install report, ended with its outcome; empty: none
    };

    // Completes a started record, adding the files received.
    bool Complete(qint64 id, const Completion& completion, QString& error);

    // One record's write: its start, its completion, or both (a record that ended before its start was
    // written goes in once, completed).
    struct Write
    {
        std::optional<CJournalEntry> start; // its id is set once written
        std::optional<Completion> completion;
        qint64 id = 0; // the started record that a completion alone completes
    };
    // Every write in one transaction, each statement prepared once: all or none.
    bool WriteAll(QList<Write>& writes, QString& error);
    // The records that pass the filter, newest first.
    bool Find(const Filter& filter, QList<CJournalEntry>& entries, QString& error) const;
    // How many records pass the filter (its limit and position aside).
    bool Count(const Filter& filter, qint64& count, QString& error) const;
    // The report kept with a record; empty when it has none.
    bool Report(qint64 id, QString& report, QString& error) const;

private:
    // The filter's WHERE clause (empty when it passes everything), its values appended.
    QString Conditions(const Filter& filter, const CJournalWeeks& weeks, QVariantList& values,
                       bool paged) const;
    // The weeks a machine's records can be in (none looked for without a machine).
    bool MachineWeeks(const Filter& filter, CJournalWeeks& weeks, QString& error) const;
    class CStatements;

    CRecordStore& store;
    std::unique_ptr<CStatements> statements; // the writing ones, prepared once
};
