// libFuzzer target for the XML reader: any bytes must parse or fail cleanly, and a parsed
// document written back must read again.

#include "base/CGTextStore.h"
#include "base/CGXml.h"
#include "base/CGXmlWriter.h"
#include "base/TextCodec.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    CGXml doc;
    QString error;
    if (doc.ParseText(u"fuzz", FromUtf8(bytes), error, 256) != XmlOk)
        return 0;

    for (const bool unformatted : {false, true}) {
        CGTextStore store;
        {
            CGXmlWriter writer(store, unformatted);
            doc.Write(writer);
        }
        CGXml again;
        if (again.ParseText(u"again", store.GetText(), error, 256) != XmlOk)
            std::abort(); // written output must always read back
        CGTextStore compactStore;
        CGXmlWriter compact(compactStore, unformatted);
        doc.Write(compact);
        compact.Compact(doc.GetRoot()->GetName());
    }
    return 0;
}
