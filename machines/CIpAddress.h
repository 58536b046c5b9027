#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>
#include <cstdint>

// One IPv4 address as a 32-bit number, first octet in the most significant byte. Network byte order
// is used only at the socket boundary.
class CIpAddress
{
public:
    constexpr CIpAddress() = default;
    constexpr explicit CIpAddress(uint32_t value) : value(value) {}
    static constexpr CIpAddress FromOctets(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
    {
        return CIpAddress((uint32_t(a) << 24) | (uint32_t(b) << 16) | (uint32_t(c) << 8) | d);
    }

    constexpr uint32_t Value() const { return value; }
    constexpr uint8_t Octet(int index) const { return uint8_t(value >> (24 - 8 * index)); }

    // "a.b.c.d", each octet in plain decimal.
    QString ToText() const;
    // Reads "%d.%d.%d.%d" in the manner of a formatted scan: white space before a number is skipped,
    // text after the fourth number is ignored, and each number gives its low 8 bits (300 gives 44).
    // False, and the value unchanged, unless all four numbers were read.
    bool FromText(QStringView text);

    friend constexpr bool operator==(CIpAddress a, CIpAddress b) = default;

private:
    uint32_t value = 0;
};

inline size_t qHash(CIpAddress address, size_t seed = 0) noexcept
{
    return qHash(address.Value(), seed);
}
