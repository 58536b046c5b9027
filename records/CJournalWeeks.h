#pragma once

#include <QString>
#include <optional>

class CRecordStore;

// The journal's machine indexes lead with the week a record started in (started_ms / kMs). A search through
// them looks into each week the records it wants can be in: those from the journal's first record's week to
// its last one's, within the times given. Each week costs one look into an index, found or not.
struct CJournalWeeks
{
    static constexpr qint64 kMs = 604800000;

    bool none = false; // no record can be in them
    QString list;      // the weeks' numbers, for SQL; empty: too many to look into one by one

    // `untilMs` is exclusive.
    static bool Read(const CRecordStore& store, std::optional<qint64> sinceMs, std::optional<qint64> untilMs,
                     CJournalWeeks& weeks, QString& error);
    // The condition that a record is in one of the weeks, written as the indexes are; empty with no list.
    QString Condition() const;
};
