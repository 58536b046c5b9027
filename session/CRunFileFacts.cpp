/*
 * Gathers what the run summary shows of a file: its name, the given version, its size and a
 * 12-digit SHA-256 prefix. When the file cannot be opened or read, size stays -1 and the digest
 * stays empty, and SizeText then gives an empty string.
 */
#include "session/CRunFileFacts.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

CRunFileFacts CRunFileFacts::Of(const QString& path, const QString& version)
{
    CRunFileFacts facts;
    facts.name = QFileInfo(path).fileName();
    facts.version = version;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return facts;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData reads the open file to its end. On a failure, neither size nor digest is set, so the
    // two are always set together.
    if (!hash.addData(&file))
        return facts;
    facts.size = file.size();
    // 12 hex digits are the first 6 bytes of the 32-byte SHA-256 result.
    facts.digest = QString::fromLatin1(hash.result().toHex().left(12));
    return facts;
}

QString CRunFileFacts::SizeText() const
{
    if (size < 0)
        return QString();
    // The English locale fixes comma grouping whatever the system locale is: 1234567 gives
    // "1,234,567 bytes".
    return QStringLiteral("%1 bytes").arg(QLocale(QLocale::English).toString(size));
}
