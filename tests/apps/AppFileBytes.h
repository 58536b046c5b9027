#pragma once

// Raw container bytes for tests that need files the writer never makes (wrong name lengths, lying
// data lengths), beside the writer's own output.

#include <QByteArray>
#include <cstdint>

namespace AppFileBytes {

inline void AppendBe32(QByteArray& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xFF));
}

// A section record: name length (the name's bytes plus the zero unless `nameLength` says otherwise),
// the name and its zero byte, the data length (the data's unless `dataLength` says otherwise), data.
inline QByteArray Section(const QByteArray& name, const QByteArray& data, int64_t nameLength = -1,
                          int64_t dataLength = -1, bool zero = true)
{
    QByteArray out;
    AppendBe32(out, uint32_t(nameLength >= 0 ? nameLength : name.size() + (zero ? 1 : 0)));
    out.append(name);
    if (zero)
        out.append('\0');
    AppendBe32(out, uint32_t(dataLength >= 0 ? dataLength : data.size()));
    out.append(data);
    return out;
}

inline QByteArray Container(std::initializer_list<QByteArray> sections)
{
    QByteArray out("<abzlk>");
    for (const QByteArray& section : sections)
        out.append(section);
    return out;
}

} // namespace AppFileBytes
