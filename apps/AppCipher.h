#pragma once

#include "apps/CAppKeys.h"

#include <QByteArray>
#include <QByteArrayView>

// The enciphered layer of a section: AE 5C 0D ED, a 16-byte initialisation vector, then the inner
// layer under AES-256 in CFB mode with 128-bit feedback, of the same length.
namespace AppCipher {

constexpr qsizetype kHeaderSize = 20;
constexpr qsizetype kIvSize = 16;

// Fills the buffer with cryptographically random bytes; false when the source fails.
using RandomSource = bool (*)(unsigned char* out, int count);
bool SystemRandom(unsigned char* out, int count);

// True when the data is long enough for the layer and begins with its four bytes.
bool HasHeader(QByteArrayView data);

// The enciphered form of the payload under a fresh initialisation vector; false when the random
// source or the cipher fails (`out` is then empty).
bool Encipher(const CAppKeys::Key& key, QByteArrayView payload, QByteArray& out,
              RandomSource random = SystemRandom);

// Deciphers data[kHeaderSize .. length) in place with the vector at data[4 .. 20); the caller has
// checked HasHeader. False when the cipher fails.
bool DecipherInPlace(const CAppKeys::Key& key, char* data, qsizetype length);

} // namespace AppCipher
