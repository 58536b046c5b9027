// libFuzzer target for application files: any bytes must open or fail cleanly, and every section of
// a file that opens must decode or yield no text, its setups and block tree load or fail cleanly.

#include "apps/CGAppContainer.h"
#include "apps/CGDB.h"
#include "apps/CGSetupList.h"
#include "base/CGXmlNode.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

namespace {

QString InputPath()
{
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("input.zlk"));
    return path;
}

void LoadDocuments(CGAppContainer& container)
{
    if (const std::optional<QString> text = container.GetSectionText(u"setup")) {
        CGXml doc;
        QString error;
        if (doc.ParseText(u"SETUPS", *text, error, 256, u"SETUPS") == XmlOk) {
            CGSetupList list;
            if (list.Load(doc.GetRoot()) > CGSetupList::kMaxSetups)
                std::abort();
        }
    }
    if (const std::optional<QString> text = container.GetSectionText(u"app")) {
        CGDB db;
        if (db.LoadApp(u"app", *text) && db.LoadTree()) {
            for (const auto& [id, pin] : db.PinIndex()) {
                QString name;
                if (!db.PinDisplayName(id, name) || !name.endsWith(pin->name))
                    std::abort(); // every indexed pin lies in the tree
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        QFile file(InputPath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    CGAppContainer container;
    if (!container.Open(InputPath()))
        return 0;
    if (const std::optional<QString> id = container.GetSectionText(u"id"))
        container.SetPassPhrase(*id);
    for (const auto& section : container.Sections()) {
        // Only the first section of a name is read; a section past the end of the file yields no text.
        container.GetSectionText(section->Name());
        if (section->IsRead() && section->Offset() + section->Length() > qint64(size))
            std::abort();
        container.HasCipherHeader(*section);
    }
    LoadDocuments(container);
    return 0;
}
