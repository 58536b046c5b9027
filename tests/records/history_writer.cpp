// A process that stores backups into a records store until it has stored --count of them (or is killed),
// for the tests of killed and concurrent writers. After each backup is committed it prints
// "stored <id> <sha256>"; "ready" once the store is open.
//   history_writer (--sqlite PATH | --postgres SERVER DATABASE USER) --machine ID --count N --size BYTES
//                  [--variants K]
// Backup i of machine ID holds variant i % K of its contents (so some are unchanged, some repeat older
// ones), K = 0 making every backup new.

#include "records/CBackupHistory.h"
#include "records/CRecordStore.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <cstdio>

namespace {

QByteArray Contents(const QString& machine, int variant, qint64 size)
{
    QByteArray bytes;
    bytes.reserve(size);
    QByteArray block = (machine + u'/' + QString::number(variant)).toUtf8();
    while (bytes.size() < size) {
        block = QCryptographicHash::hash(block, QCryptographicHash::Sha256);
        bytes += block;
    }
    bytes.truncate(size);
    return bytes;
}

int Usage()
{
    std::fputs(
        "usage: history_writer (--sqlite PATH | --postgres SERVER DATABASE USER) --machine ID --count N "
        "--size BYTES [--variants K]\n",
        stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    CRecordsConfig config;
    QString machine;
    int count = 0;
    int variants = 0;
    qint64 size = 0;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& option = arguments[i];
        auto next = [&] { return ++i < arguments.size() ? arguments[i] : QString(); };
        if (option == u"--sqlite") {
            config = CRecordsConfig::Sqlite(next());
        } else if (option == u"--postgres") {
            config.driver = CRecordsConfig::Driver::Postgres;
            config.server = next();
            config.database = next();
            config.user = next();
        } else if (option == u"--machine") {
            machine = next();
        } else if (option == u"--count") {
            count = next().toInt();
        } else if (option == u"--size") {
            size = next().toLongLong();
        } else if (option == u"--variants") {
            variants = next().toInt();
        } else {
            return Usage();
        }
    }
    if (machine.isEmpty() || count <= 0 || size <= 0)
        return Usage();

    CRecordStore store(config);
    QString error;
    if (!store.Open(error)) {
        std::fprintf(stderr, "history_writer: %s\n", qPrintable(error));
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    CBackupHistory history(store);
    for (int i = 0; i < count; ++i) {
        CBackupRecord record;
        record.systemId = machine;
        record.address = QStringLiteral("198.18.1.1");
        record.origin = QStringLiteral("backup");
        if (!history.StoreBytes(Contents(machine, variants > 0 ? i % variants : i, size), record, error)) {
            std::fprintf(stderr, "history_writer: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("stored %lld %s\n", record.id, qPrintable(record.sha256));
        std::fflush(stdout);
    }
    return 0;
}
