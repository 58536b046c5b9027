#include "sim/CSimFirmwareArchive.h"

#include <QFile>
#include <QRegularExpression>

namespace {

constexpr int kTarBlock = 512;
constexpr int kTarNameSize = 100;
constexpr int kZipHeaderSize = 30;

int LittleWord(const QByteArray& bytes, int offset)
{
    return uchar(bytes[offset]) | (uchar(bytes[offset + 1]) << 8);
}

} // namespace

bool CSimFirmwareArchive::VersionFromName(const QString& name, const QString& defaultSuffix, QString& prefix,
                                          QString& version)
{
    // The first path component, without an extension.
    static const QRegularExpression release(
        QStringLiteral("^(CPU|RPI)_(\\d{1,4})v(\\d{1,4})r(\\d{1,4})(?:-([A-Za-z0-9]{1,32}))?(?:[./]|$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = release.match(name);
    if (!match.hasMatch())
        return false;
    prefix = match.captured(1).toUpper();
    const QString suffix = match.captured(5).isEmpty() ? defaultSuffix : match.captured(5);
    version = QStringLiteral("%1v%2r%3")
                  .arg(match.captured(2).toInt())
                  .arg(match.captured(3).toInt())
                  .arg(match.captured(4).toInt());
    if (!suffix.isEmpty())
        version += u'-' + suffix;
    return true;
}

QString CSimFirmwareArchive::FirstEntryName(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray head = file.read(kTarBlock);
    // A ZIP archive starts with a local file header: signature, 22 bytes of fields, the name's and the
    // extra field's lengths, then the name.
    if (head.size() >= kZipHeaderSize && head.startsWith(QByteArrayView("PK\x03\x04", 4))) {
        const int nameLength = LittleWord(head, 26);
        if (kZipHeaderSize + nameLength > head.size())
            return QString();
        return QString::fromLatin1(head.mid(kZipHeaderSize, nameLength));
    }
    // A tar archive starts with a 512-byte header whose first 100 bytes hold the member's name, and
    // "ustar" at offset 257.
    if (head.size() == kTarBlock && head.mid(257, 5) == "ustar") {
        const QByteArray name = head.left(kTarNameSize);
        const qsizetype end = name.indexOf('\0');
        return QString::fromLatin1(end < 0 ? name : name.left(end));
    }
    return QString();
}

CSimFirmwareArchive::Result CSimFirmwareArchive::Read(const QString& path, const QString& board,
                                                      const QString& currentVersion, QString& version)
{
    const qsizetype dash = currentVersion.indexOf(u'-');
    const QString suffix = dash < 0 ? QString() : currentVersion.mid(dash + 1);
    QString name = FirstEntryName(path);
    if (name.startsWith(u"./"))
        name.remove(0, 2);
    QString prefix;
    if (!VersionFromName(name, suffix, prefix, version))
        return Result::NoVersion;
    // The boards K101, K202 and K303 take a bare image, never a release archive.
    const QString kind = board.isEmpty()   ? QStringLiteral("CPU")
                         : board == u"RPI" ? QStringLiteral("RPI")
                                           : QString();
    return prefix == kind ? Result::Version : Result::WrongKind;
}
