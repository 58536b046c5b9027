#pragma once

#include "records/CJournalEntry.h"

#include <QString>

// The journal as CSV (RFC 4180, CR LF line ends), one line per record: what `tovictl journal --format csv`
// prints and the journal window exports.
class CJournalCsv
{
public:
    // The header line, with its line end.
    static QString Header();
    // One record's line, with its line end.
    static QString Row(const CJournalEntry& entry);
    // The record's files as one text: "sent name sha256:digest; received ...".
    static QString FileList(const CJournalEntry& entry);
};
