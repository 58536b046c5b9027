/*
 * Streams the records that pass a filter to a device through CJournalPages, so only one page is in
 * memory at a time. CSV output is the header, then one row per record; JSON output is an array
 * with one compact record a line. Each page is built into one buffer and put with a single write.
 */
#include "records/CJournalExport.h"

#include "records/CJournalCsv.h"
#include "records/CJournalPages.h"

#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

bool Put(QIODevice& out, const QByteArray& bytes, QString& error)
{
    if (out.write(bytes) == bytes.size())
        return true;
    error = QStringLiteral("cannot write the journal: %1").arg(out.errorString());
    return false;
}

} // namespace

bool CJournalExport::Write(const COperationsJournal& journal, const COperationsJournal::Filter& filter,
                           Format format, QIODevice& out, qint64& written, QString& error, int pageSize)
{
    written = 0;
    CJournalPages pages(journal, filter, pageSize > 0 ? pageSize : CJournalPages::kPageSize);
    const bool json = format == Format::Json;
    if (!Put(out, json ? QByteArray("[") : CJournalCsv::Header().toUtf8(), error))
        return false;
    QList<CJournalEntry> page;
    QByteArray bytes;
    for (;;) {
        if (!pages.Next(page, error))
            return false;
        if (page.isEmpty())
            break;
        bytes.clear();
        for (const CJournalEntry& entry : std::as_const(page)) {
            if (json) {
                // The array's first record follows a bare newline and every later one a comma and
                // newline. This works because written stays 0 until the first page is put, and
                // bytes is empty only before that page's first record.
                bytes += written == 0 && bytes.isEmpty() ? "\n" : ",\n";
                bytes += QJsonDocument(entry.ToJson()).toJson(QJsonDocument::Compact);
            } else {
                bytes += CJournalCsv::Row(entry).toUtf8();
            }
        }
        if (!Put(out, bytes, error))
            return false;
        written += page.size();
    }
    return !json || Put(out, written == 0 ? QByteArray("]") : QByteArray("\n]"), error);
}
