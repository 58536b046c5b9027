#pragma once

#include <QString>
#include <QStringView>

// MD5 digest (RFC 1321) of the text's UTF-8 bytes as lower-case hexadecimal, two digits per byte,
// at most maxDigits digits (32 for the whole digest). The empty text gives the empty text, not the
// digest of nothing; so does a digest the crypto library refuses to compute.
QString Md5Hex(QStringView text, int maxDigits = 32);

// True when the text holds a character that is neither a letter nor a decimal digit nor one of
// space, '-' and '_'. UTF-16 code units are classified one by one, so a surrogate counts as invalid.
bool HasInvalidNameCharacter(QStringView text);

// True for the characters that change how the text around them is displayed without showing
// themselves: C0 and C1 controls, DEL, and the bidirectional marks, embeddings, overrides and isolates
// (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069), which can make a name show with another
// extension or a line show other text.
bool IsHiddenControl(char32_t c);
