/*
 * Turns Intel HEX text into the board's flat binary image, and keeps either that image or a
 * refusal message. ReadFile opens and size-checks the file, then hands its bytes to Read, which
 * checks every record line before using it. Refuse and the no-data case both clear the image, so a
 * failed read leaves no partial image behind.
 */
#include "session/CIntelHexReader.h"

#include <QFile>

namespace {

// The 11 characters are ':' plus two digits each for count, type and checksum and four for the
// address. Each data byte adds two more, so a record with two data bytes is 15 long.
constexpr int kMinRecordLength = 11; // ":", count, address, type and checksum
constexpr int kDataRecord = 0;
constexpr int kEndOfFile = 1;
constexpr int kExtendedLinearAddress = 4;

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The byte of the two digits at `at` (already checked to be hexadecimal).
int Pair(const QByteArray& line, qsizetype at)
{
    return HexDigit(line[at]) * 16 + HexDigit(line[at + 1]);
}

} // namespace

bool CIntelHexReader::ReadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        image.clear();
        error = QStringLiteral("Can't open the firmware file.");
        return false;
    }
    // At most what a HEX file of a full image can hold, with room for comments and line breaks.
    constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;
    if (file.size() > kMaxFileSize) {
        image.clear();
        error = QStringLiteral("The firmware file is too large to be a board image.");
        return false;
    }
    return Read(file.readAll());
}

bool CIntelHexReader::Refuse(int lineNumber, const QString& why)
{
    image.clear();
    error = QStringLiteral("The firmware file is damaged: line %1 %2. Nothing was sent.")
                .arg(lineNumber)
                .arg(why);
    return false;
}

bool CIntelHexReader::Read(const QByteArray& text)
{
    // Bytes that no record writes stay 0xFF, which the final trim treats as unused.
    image = QByteArray(kImageSize, char(0xFF));
    error.clear();
    quint32 base = 0;
    bool anyData = false;
    int lineNumber = 0;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        // trimmed() drops a trailing '\r' and surrounding blanks, so CRLF files read the same as
        // LF files.
        QByteArray line = text.mid(start, end - start).trimmed();
        start = end + 1;
        ++lineNumber;
        if (!line.startsWith(':'))
            continue;
        if (line.size() < kMinRecordLength)
            return Refuse(lineNumber, QStringLiteral("is too short for a record"));
        for (qsizetype i = 1; i < line.size(); ++i) {
            if (HexDigit(line[i]) < 0)
                return Refuse(lineNumber,
                              QStringLiteral("holds a character that is not a hexadecimal digit"));
        }
        const int count = Pair(line, 1);
        if (line.size() != kMinRecordLength + 2 * count)
            return Refuse(lineNumber, QStringLiteral("does not have the length its count gives"));
        int sum = 0;
        // Adds every byte including the checksum, and a valid record sums to a multiple of 256.
        // For example, count 01, address 0000, type 00 and data 41 need checksum BE, since
        // 0x01+0x41+0xBE = 0x100.
        for (qsizetype i = 1; i + 1 < line.size(); i += 2)
            sum += Pair(line, i);
        if ((sum & 0xFF) != 0)
            return Refuse(lineNumber, QStringLiteral("has a wrong checksum"));
        const quint32 address = quint32(Pair(line, 3) << 8 | Pair(line, 5));
        const int type = Pair(line, 7);
        // Lines after the end-of-file record are neither checked nor read.
        if (type == kEndOfFile)
            break;
        if (type == kDataRecord) {
            anyData = true;
            // Summed in 64 bits so that a base near the top of the 32-bit range cannot wrap. For
            // example, base 0x10000 and address 0x0010 give position 0x10010.
            const quint64 position = quint64(base) + address;
            // A record that would run past the image is ignored.
            if (count == 0 || position + quint64(count) > quint64(kImageSize))
                continue;
            for (int i = 0; i < count; ++i)
                image[qsizetype(position) + i] = char(Pair(line, 9 + 2 * i));
        } else if (type == kExtendedLinearAddress) {
            if (count != 2)
                return Refuse(lineNumber,
                              QStringLiteral("is an extended address record without two data bytes"));
            // The two data bytes become the upper 16 bits of later addresses, so data 00 01 sets
            // base 0x10000.
            base = quint32(Pair(line, 9) << 8 | Pair(line, 11)) << 16;
        }
        // Other types (extended segment address, start addresses) are not used by the boards.
    }
    if (!anyData) {
        image.clear();
        error = QStringLiteral("The firmware file holds no data records. Nothing was sent.");
        return false;
    }
    qsizetype length = image.size();
    while (length > 1 && quint8(image[length - 1]) == 0xFF)
        --length;
    image.truncate(length);
    return true;
}
