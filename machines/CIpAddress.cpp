/*
 * Converts an address between its 32-bit value and dotted decimal text.
 */
#include "machines/CIpAddress.h"

#include "machines/CTextScanner.h"

QString CIpAddress::ToText() const
{
    // Written digit by digit: every list row and journal record asks for it.
    char16_t text[15];
    qsizetype length = 0;
    for (int n = 0; n < 4; ++n) {
        const int octet = Octet(n);
        if (n > 0)
            text[length++] = u'.';
        // Leading digits are written only when present, so octet 7 gives "7" and octet 198 gives
        // "198".
        if (octet >= 100)
            text[length++] = char16_t(u'0' + octet / 100);
        if (octet >= 10)
            text[length++] = char16_t(u'0' + octet / 10 % 10);
        text[length++] = char16_t(u'0' + octet % 10);
    }
    // The returned string is built from the first length characters of the buffer.
    return QString(reinterpret_cast<const QChar*>(text), length);
}

bool CIpAddress::FromText(QStringView text)
{
    int a = 0, b = 0, c = 0, d = 0;
    if (CTextScanner::Scan(text, u"%d.%d.%d.%d", {&a, &b, &c, &d}) != 4)
        return false;
    *this = FromOctets(uint8_t(a), uint8_t(b), uint8_t(c), uint8_t(d));
    return true;
}
