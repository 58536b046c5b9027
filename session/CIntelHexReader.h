#pragma once

#include <QByteArray>
#include <QString>

// Reads the Intel HEX firmware file of the boards K101, K202 and K303 into the binary image that is
// uploaded: 256 KiB filled with 0xFF, data records stored at the extended linear base plus their
// address, records that would run past the end ignored, reading stopped by the end-of-file record.
// The image is cut after its last byte that is not 0xFF (one byte when every byte is 0xFF).
//
// A board must never be flashed with a damaged image, so a record line (one starting with ":") that is
// too short, holds a character that is not a hexadecimal digit, has a length that does not match its
// count, has a wrong checksum, or is an extended linear address record without two data bytes refuses
// the whole file, with a message that names the line. A file without a single data record is refused
// too. Lines that do not start with ":" are skipped.
class CIntelHexReader
{
public:
    static constexpr int kImageSize = 0x40000;

    // Reads the file's text; false (with Error()) when it is refused or cannot be read.
    bool ReadFile(const QString& path);
    bool Read(const QByteArray& text);

    // The image up to its length (valid after a successful read).
    const QByteArray& Image() const { return image; }
    const QString& Error() const { return error; }

private:
    bool Refuse(int lineNumber, const QString& why);

    QByteArray image;
    QString error;
};
