#include "machines/CIpAddress.h"

#include "machines/CTextScanner.h"

QString CIpAddress::ToText() const
{
    return QString::asprintf("%d.%d.%d.%d", Octet(0), Octet(1), Octet(2), Octet(3));
}

bool CIpAddress::FromText(QStringView text)
{
    int a = 0, b = 0, c = 0, d = 0;
    if (CTextScanner::Scan(text, u"%d.%d.%d.%d", {&a, &b, &c, &d}) != 4)
        return false;
    *this = FromOctets(uint8_t(a), uint8_t(b), uint8_t(c), uint8_t(d));
    return true;
}
