#pragma once

// Archives as firmware releases come in, built in memory for tests.

#include <QByteArray>

// A tar archive of one member: a ustar header (name, size in octal, checksum) and the padded data.
inline QByteArray Tar(const QByteArray& name, const QByteArray& data)
{
    QByteArray header(512, '\0');
    header.replace(0, name.size(), name);
    header.replace(100, 7, "0000644");
    header.replace(124, 11, QByteArray::number(data.size(), 8).rightJustified(11, '0'));
    header.replace(136, 11, QByteArray(11, '0'));
    header[156] = '0';
    header.replace(257, 6, QByteArray("ustar\0", 6));
    header.replace(263, 2, "00");
    header.replace(148, 8, QByteArray(8, ' '));
    unsigned sum = 0;
    for (char c : header)
        sum += uchar(c);
    header.replace(148, 7, QByteArray::number(sum, 8).rightJustified(6, '0') + '\0');
    QByteArray out = header + data;
    out.append(QByteArray((512 - data.size() % 512) % 512, '\0'));
    return out + QByteArray(1024, '\0');
}
