// The journal written out page by page: every record once, newest first, whatever the page size and
// however many records share one time; on both drivers.

#include "records/CJournalCsv.h"
#include "records/CJournalExport.h"
#include "records/COperationsJournal.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "DriverTest.h"

namespace {

// The fixture only exists so DriverTest can parameterize it; INSTANTIATE_FOR_DRIVERS at the end
// runs each TEST_P below with each driver it names.
class JournalExportTest : public DriverTest
{
};

} // namespace

TEST_P(JournalExportTest, PagesGiveEveryRecordOnceInOrder)
{
    const std::unique_ptr<CRecordStore> store = Open();
    ASSERT_TRUE(store->IsOpen());
    COperationsJournal journal(*store);
    QString error;
    // 10 records, three at a time sharing one start time, so that pages cut through a time.
    for (int n = 0; n < 10; ++n) {
        CJournalEntry entry;
        // n / 3 puts records 0 to 2 on one second, 3 to 5 on the next, 6 to 8 on the one after and
        // record 9 alone, so page sizes such as 2 or 4 end partway through a shared start time.
        entry.started = QDateTime::fromMSecsSinceEpoch(1700000000000 + (n / 3) * 1000, Qt::UTC);
        entry.operation = QStringLiteral("poll");
        entry.address = QStringLiteral("198.18.1.%1").arg(n + 1);
        // Odd records carry plain text and even ones a value with a leading equals sign, a comma
        // and double quotes, so the CSV rows exercise quoting.
        entry.statusText = n % 2 ? QStringLiteral("Up") : QStringLiteral("=1+1, \"quoted\"");
        entry.files = {{QStringLiteral("received"), QStringLiteral("app%1.zlk").arg(n), QString(64, u'a')}};
        ASSERT_TRUE(journal.Start(entry, error)) << error.toStdString();
    }
    struct Case
    {
        int pageSize;
        int limit;
    };
    for (const Case c : {Case{1, 0}, Case{3, 0}, Case{4, 7}, Case{1000, 0}, Case{2, 3}}) {
        COperationsJournal::Filter filter;
        filter.limit = c.limit;
        QList<CJournalEntry> all;
        ASSERT_TRUE(journal.Find(filter, all, error)) << error.toStdString();
        ASSERT_EQ(all.size(), c.limit ? c.limit : 10);
        QString csv = CJournalCsv::Header();
        QJsonArray json;
        // The expected output is built from one unpaged Find, so any record a paged export
        // repeats, drops or reorders shows up as a mismatch.
        for (const CJournalEntry& entry : all) {
            csv += CJournalCsv::Row(entry);
            json.append(entry.ToJson());
        }

        // Both formats report their count through this one variable, and each call checks it
        // against all.size().
        qint64 written = 0;
        const auto exported = [&](CJournalExport::Format format) {
            QBuffer out;
            out.open(QIODevice::WriteOnly);
            EXPECT_TRUE(CJournalExport::Write(journal, filter, format, out, written, error, c.pageSize))
                << error.toStdString();
            EXPECT_EQ(written, all.size()) << c.pageSize;
            return out.data();
        };
        EXPECT_EQ(QString::fromUtf8(exported(CJournalExport::Format::Csv)), csv) << c.pageSize;
        const QByteArray bytes = exported(CJournalExport::Format::Json);
        QJsonParseError parsed;
        // The raw bytes are printed on failure because a paging slip can leave JSON that no longer
        // parses into the expected array.
        EXPECT_EQ(QJsonDocument::fromJson(bytes, &parsed).array(), json) << c.pageSize << " " << bytes.data();
        EXPECT_EQ(parsed.error, QJsonParseError::NoError);
    }
    // None found: an empty array.
    COperationsJournal::Filter none;
    none.operation = QStringLiteral("restart");
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    // Starting at -1 shows that Write really set the count to 0 and did not just leave it
    // untouched.
    qint64 written = -1;
    ASSERT_TRUE(CJournalExport::Write(journal, none, CJournalExport::Format::Json, out, written, error));
    EXPECT_EQ(written, 0);
    EXPECT_EQ(out.data(), QByteArray("[]"));
}

INSTANTIATE_FOR_DRIVERS(JournalExportTest);
