#pragma once

// The blocking reads and writes and the big-endian words of the benchmarks' minimal session clients and
// servers, which speak the protocol on a plain descriptor.

#include <QtGlobal>
#include <cstddef>
#include <unistd.h>

// Reads exactly size bytes; false at the end of the stream or on an error.
inline bool ReadFull(int fd, char* data, size_t size)
{
    while (size > 0) {
        const ssize_t got = ::read(fd, data, size);
        if (got <= 0)
            return false;
        data += got;
        size -= size_t(got);
    }
    return true;
}

inline bool WriteFull(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put <= 0)
            return false;
        data += put;
        size -= size_t(put);
    }
    return true;
}

// The index-th 16-bit word of a header, most significant byte first.
inline quint16 Word(const char* data, int index)
{
    return quint16((quint8(data[2 * index]) << 8) | quint8(data[2 * index + 1]));
}
