#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Conversions between the system's UTF-16 texts and the UTF-8 bytes of files and messages.

// UTF-8 bytes of the text; a null array for the empty text.
QByteArray ToUtf8(QStringView text);

// Strict UTF-8 (a byte-order mark is kept as U+FEFF); when the bytes are not valid UTF-8 they are
// read as Windows-1252, the workstation's legacy code page. Only empty input gives an empty text.
QString FromUtf8(QByteArrayView bytes);

// Strict UTF-8 alone: false, and `out` untouched, when the bytes are not valid UTF-8.
bool DecodeUtf8Strict(QByteArrayView bytes, QString& out);

// Windows-1252; the five unassigned bytes map to the C1 controls of the same value.
QString DecodeWindows1252(QByteArrayView bytes);
