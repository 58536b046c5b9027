#pragma once

#include "records/COperationsJournal.h"

#include <QList>
#include <QString>

// The records that pass a filter, read a page at a time, newest first: a journal of any size is gone
// through with one page in memory. The filter's limit, when it has one, bounds the whole reading.
class CJournalPages
{
public:
    static constexpr int kPageSize = 1000;

    CJournalPages(const COperationsJournal& journal, COperationsJournal::Filter filter,
                  int pageSize = kPageSize);

    // The next page into `page`; empty once every record was read. False with the reason.
    bool Next(QList<CJournalEntry>& page, QString& error);
    // The records read so far.
    qint64 Read() const { return read; }

private:
    const COperationsJournal& journal;
    COperationsJournal::Filter filter;
    int pageSize;
    int total; // the filter's own limit; 0: none
    qint64 read = 0;
    bool done = false;
};
