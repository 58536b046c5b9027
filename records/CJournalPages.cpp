/*
 * Pages through a journal by position. Each Next asks for at most one page, then sets the filter's
 * after-position to that page's last record, so the next query resumes past it.
 */
#include "records/CJournalPages.h"

#include <algorithm>

CJournalPages::CJournalPages(const COperationsJournal& journal, COperationsJournal::Filter filter,
                             int pageSize)
    : journal(journal), filter(std::move(filter)), pageSize(std::max(1, pageSize)), total(this->filter.limit)
{
}

bool CJournalPages::Next(QList<CJournalEntry>& page, QString& error)
{
    page.clear();
    if (done)
        return true;
    // With a total of 2500 and pages of 1000, the third call asks for min(1000, 2500 - 2000) = 500
    // and the fourth for 0, which ends the reading.
    filter.limit = total > 0 ? int(std::min<qint64>(pageSize, total - read)) : pageSize;
    if (filter.limit <= 0) {
        done = true;
        return true;
    }
    if (!journal.Find(filter, page, error)) {
        done = true;
        return false;
    }
    read += page.size();
    if (page.size() < filter.limit) {
        done = true;
        return true;
    }
    // The next page starts after this one's last record (newest first: started, then id).
    filter.after =
        COperationsJournal::Filter::Position{page.last().started.toMSecsSinceEpoch(), page.last().id};
    return true;
}
