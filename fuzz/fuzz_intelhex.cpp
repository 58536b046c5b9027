// libFuzzer target for the Intel HEX reader: any bytes must be read or refused cleanly; an accepted file
// gives an image within the board's 256 KiB that does not end in 0xFF (unless it is one byte long), and
// a refused one gives no image and a message.

#include "session/CIntelHexReader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CIntelHexReader reader;
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!reader.Read(text)) {
        if (!reader.Image().isEmpty() || reader.Error().isEmpty())
            std::abort();
        return 0;
    }
    const QByteArray& image = reader.Image();
    if (image.isEmpty() || image.size() > CIntelHexReader::kImageSize)
        std::abort();
    if (image.size() > 1 && quint8(image.back()) == 0xFF)
        std::abort();
    return 0;
}
