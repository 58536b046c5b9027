/*
 * Writes and reads the application files of simulated machines. Generate builds three XML texts
 * from the machine's fields: info, setup and app. The four pin values in them come from an MD5 of
 * the machine's system id. The texts go into a CGAppContainer after an id section. ReadIdentity
 * passes reading back to CAppIdentity.
 */
#include "sim/CSimApplication.h"

#include "apps/CGAppContainer.h"
#include "base/CGXml.h"
#include "base/CGXmlNode.h"
#include "base/TextCodec.h"
#include "sim/CSimMachine.h"

#include <QCryptographicHash>
#include <QFile>

namespace {

// The text is HTML-escaped and the name is not, so ("NAME", "A&B") gives <NAME>A&amp;B</NAME>.
QString Element(const char* name, const QString& text)
{
    return QStringLiteral("<%1>%2</%1>").arg(QLatin1String(name), text.toHtmlEscaped());
}

struct Pin
{
    const char* name;
    int id;
};

// There are four pins with ids 1 to 4. Each pin takes one byte of the 16-byte MD5 seed, so the
// table can hold at most 16 entries.
constexpr Pin kPins[] = {{"Speed", 1}, {"Pressure", 2}, {"Count", 3}, {"Delay", 4}};

} // namespace

bool CSimApplication::Generate(const CSimMachine& machine, const QString& path, QString& error)
{
    // An empty setup gives the dataset "Base", and one trailing asterisk is dropped, so "Mould*"
    // becomes "Mould".
    QString dataset = machine.setup.isEmpty() ? QStringLiteral("Base") : machine.setup;
    if (dataset.endsWith(u'*'))
        dataset.chop(1);
    // Values that differ from machine to machine and stay the same from run to run.
    const QByteArray seed = QCryptographicHash::hash(machine.systemId.toUtf8(), QCryptographicHash::Md5);

    const QString info = QStringLiteral("<INFO>%1%2%3%4</INFO>")
                             .arg(Element("NAME", machine.config), Element("APPVERSION", machine.appVersion),
                                  Element("DATETIME", QStringLiteral("2026-01-05 08:00")),
                                  Element("VZELKOR", QStringLiteral("4.2")));
    QString entries;
    QString variables;
    for (size_t i = 0; i < std::size(kPins); ++i) {
        // The byte is read as unsigned, so each pin value lies in 0 to 255, and a given system id
        // always yields the same values.
        const int value = uchar(seed[int(i)]);
        entries += QStringLiteral("<ENTRY><ID>%1</ID><AI>0</AI><VALUE>%2</VALUE></ENTRY>")
                       .arg(kPins[i].id)
                       .arg(value);
        variables += QStringLiteral("<VARIABLE><NAME>%1</NAME><ID>%2</ID></VARIABLE>")
                         .arg(QLatin1String(kPins[i].name))
                         .arg(kPins[i].id);
    }
    const QString setups = QStringLiteral("<SETUPS><SETUP>%1<INPUTS>%2</INPUTS></SETUP></SETUPS>")
                               .arg(Element("NAME", dataset), entries);
    const QString app = QStringLiteral("<KVBv1>%1<CONTAINER><NAME>Main</NAME><CODEBLOCK><NAME>Press</NAME>"
                                       "<INPUTS>%2</INPUTS></CODEBLOCK></CONTAINER></KVBv1>")
                            .arg(Element("VERSION", machine.appVersion), variables);

    // The identifier is cut to the container's pass-phrase limit. The same cut text is written as
    // the id section and used to pack the others.
    const QString id = machine.appGuid.left(CGAppContainer::kMaxPassPhrase);
    CGAppContainer container;
    // When Create fails, ok is false and the loop below writes no sections.
    bool ok = container.Create(path) && container.WritePlainSection(u"id", ToUtf8(id));
    // The entries hold references to the local strings above, which live until the function
    // returns.
    const struct
    {
        const char16_t* name;
        const QString& text;
    } sections[] = {{u"info", info}, {u"setup", setups}, {u"app", app}};
    for (const auto& section : sections) {
        if (!ok)
            break;
        // A machine without an identifier gets plain sections; otherwise each section is packed
        // under the identifier.
        ok = id.isEmpty() ? container.WritePlainSection(section.name, ToUtf8(section.text))
                          : container.WritePackedSection(section.name, ToUtf8(section.text), id, true);
    }
    // Close always runs, even after a failed write. On any failure the partial file is deleted, so
    // no half-written application is left at path.
    if (!container.Close() || !ok) {
        QFile::remove(path);
        error = QStringLiteral("cannot write the application file %1").arg(path);
        return false;
    }
    return true;
}

bool CSimApplication::ReadIdentity(const QString& path, Identity& identity)
{
    return CAppIdentity::Read(path, identity);
}
