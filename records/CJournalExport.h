#pragma once

#include "records/COperationsJournal.h"

#include <QString>

class QIODevice;

// The journal written out as it is read, page by page (CJournalPages): `tovictl journal --format csv|json`
// and the journal window's export hold one page in memory, whatever the journal's size.
class CJournalExport
{
public:
    enum class Format
    {
        Csv,  // CJournalCsv: the header line, then one line per record
        Json, // a JSON array of the records (CJournalEntry::ToJson), one record a line
    };

    // Writes the records that pass the filter to `out`; `written` counts the records written, also when
    // the reading or writing fails part way (false, with the reason).
    static bool Write(const COperationsJournal& journal, const COperationsJournal::Filter& filter,
                      Format format, QIODevice& out, qint64& written, QString& error, int pageSize = 0);
};
