// tovictl app show: the sections, identifier, INFO fields, datasets and version of an application file.

#include "apps/CGAppFile.h"
#include "apps/CGDB.h"
#include "apps/CGSetupList.h"
#include "base/CGXmlNode.h"
#include "cli/AppCommand.h"
#include "cli/TerminalText.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

namespace {

struct SectionRow
{
    // Points into the container's section list, so a row is usable only while the container lives.
    const CGAppSection* section;
    bool enciphered;
    // True only for the first section of its name whose text came out. The text columns and the
    // JSON text fields are filled only then.
    bool decoded;
};

struct Dataset
{
    QString name;
    int entries;
};

// What the id, info, setup and app sections say. Each has flag tells an empty value apart from a
// missing section or version.
struct Summary
{
    QString identifier;
    bool hasId = false;
    QList<std::pair<QString, QString>> info;
    QList<Dataset> datasets;
    QString appVersion;
    bool hasAppVersion = false;
};

QString YesNo(bool value)
{
    return value ? u"yes"_qs : u"no"_qs;
}

// Reads the plain id first and sets it as the pass phrase, so the enciphered sections read after
// it can decode. Show builds its rows only after this call for the same reason.
Summary Summarise(CGAppContainer& container)
{
    Summary summary;
    if (const std::optional<QString> id = container.GetSectionText(u"id")) {
        summary.hasId = true;
        summary.identifier = *id;
        container.SetPassPhrase(*id);
    }
    if (const std::optional<QString> text = container.GetSectionText(u"info")) {
        CGXml info;
        QString error;
        // A section that does not parse is left out of the summary, with no error reported.
        if (info.ParseText(u"INFO", *text, error, 256, u"INFO") == XmlOk) {
            for (const CGXmlNode* child = info.GetRoot()->GetFirstChild(); child; child = child->GetNext()) {
                // Only leaf children become INFO fields, in the order they appear; an element with
                // element children is skipped.
                if (!child->HasElementChildren())
                    summary.info.append({child->GetName().toString(), child->GetText().toString()});
            }
        }
    }
    if (const std::optional<QString> text = container.GetSectionText(u"setup")) {
        CGXml setups;
        QString error;
        if (setups.ParseText(u"SETUPS", *text, error, 256, u"SETUPS") == XmlOk) {
            CGSetupList list;
            list.Load(setups.GetRoot());
            // Records each dataset's name and the number of its values.
            for (int i = 0; i < list.Count(); ++i)
                summary.datasets.append({list.At(i)->Name(), int(list.At(i)->Values().size())});
        }
    }
    if (const std::optional<QString> text = container.GetSectionText(u"app")) {
        CGDB db;
        // The version is reported only when the app text loads and has a VERSION entry.
        if (db.LoadApp(u"app", *text) && db.Find(u"VERSION")) {
            summary.hasAppVersion = true;
            summary.appVersion = db.Version();
        }
    }
    return summary;
}

QByteArray Json(const QString& path, CGAppContainer& container, const QList<SectionRow>& rows,
                const Summary& summary)
{
    QJsonArray sections;
    for (const SectionRow& row : rows) {
        // Offsets and lengths are stored as double, the number type a QJsonValue holds.
        QJsonObject object{{u"name"_qs, row.section->Name()},
                           {u"offset"_qs, double(row.section->Offset())},
                           {u"length"_qs, double(row.section->Length())},
                           {u"enciphered"_qs, row.enciphered},
                           {u"decoded"_qs, row.decoded}};
        if (row.decoded) {
            object[u"deciphered"_qs] = row.section->Deciphered();
            object[u"packed"_qs] = row.section->Unpacked();
            object[u"codePage"_qs] = QString::fromLatin1(AppText::CodePageName(row.section->CodePage()));
            object[u"characters"_qs] = double(row.section->Text()->size());
        } else {
            object[u"deciphered"_qs] = QJsonValue::Null;
            object[u"packed"_qs] = QJsonValue::Null;
            object[u"codePage"_qs] = QJsonValue::Null;
            object[u"characters"_qs] = QJsonValue::Null;
        }
        sections.append(object);
    }
    QJsonObject info;
    for (const auto& [name, value] : summary.info)
        info[name] = value;
    QJsonArray datasets;
    for (const Dataset& dataset : summary.datasets)
        datasets.append(QJsonObject{{u"name"_qs, dataset.name}, {u"entries"_qs, dataset.entries}});
    // form is app or container, as the container reports. id and appVersion are null, not empty
    // strings, when their section or version is missing.
    QJsonObject root{
        {u"file"_qs, path},
        {u"form"_qs, container.IsSingleApp() ? u"app"_qs : u"container"_qs},
        {u"id"_qs, summary.hasId ? QJsonValue(summary.identifier) : QJsonValue()},
        {u"sections"_qs, sections},
        {u"info"_qs, info},
        {u"datasets"_qs, datasets},
        {u"appVersion"_qs, summary.hasAppVersion ? QJsonValue(summary.appVersion) : QJsonValue()}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QByteArray Text(const QList<SectionRow>& rows, const Summary& summary)
{
    QString out;
    out += u"Identifier:  %1\n"_qs.arg(summary.hasId ? summary.identifier : u"(none)"_qs);
    out += u"App version: %1\n"_qs.arg(summary.hasAppVersion ? summary.appVersion : u"(none)"_qs);
    out += u"\nSections:\n  %1 %2  %3  %4  %5\n"_qs.arg(u"name"_qs, -16)
               .arg(u"length"_qs, 10)
               .arg(u"enciphered"_qs)
               .arg(u"packed"_qs)
               .arg(u"text"_qs);
    for (const SectionRow& row : rows) {
        const QString text =
            row.decoded ? u"%1 characters, %2"_qs.arg(row.section->Text()->size())
                              .arg(QString::fromLatin1(AppText::CodePageName(row.section->CodePage())))
                        : u"does not decode"_qs;
        // Name is left-justified in 16 columns, length right-justified in 10, enciphered left in
        // 10 and packed left in 6. A 12-character name is padded with 4 spaces. An undecoded
        // section shows ? for packed.
        out += u"  %1 %2  %3  %4  %5\n"_qs.arg(row.section->Name(), -16)
                   .arg(row.section->Length(), 10)
                   .arg(YesNo(row.enciphered), -10)
                   .arg(row.decoded ? YesNo(row.section->Unpacked()) : u"?"_qs, -6)
                   .arg(text);
    }
    if (!summary.info.isEmpty()) {
        out += u"\nINFO:\n"_qs;
        for (const auto& [name, value] : summary.info)
            out += u"  %1 %2\n"_qs.arg(name, -16).arg(value);
    }
    if (!summary.datasets.isEmpty()) {
        out += u"\nDatasets:\n"_qs;
        // A count of 1 reads "entry"; any other count reads "entries".
        for (const Dataset& dataset : summary.datasets)
            out += u"  %1 %2 %3\n"_qs.arg(dataset.name, -16)
                       .arg(dataset.entries)
                       .arg(dataset.entries == 1 ? u"entry"_qs : u"entries"_qs);
    }
    return out.toUtf8();
}

} // namespace

namespace AppCommand {

int Show(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addPositionalArgument(u"FILE"_qs, u"the application file"_qs);
    parser.addOptions({
        {u"section"_qs, u"Print this section's decoded text."_qs, u"NAME"_qs},
        {u"format"_qs, u"text or json."_qs, u"FORMAT"_qs, u"text"_qs},
        {u"keys"_qs, u"Read the key values from this APPKEYS file."_qs, u"FILE"_qs},
    });
    if (!parser.parse(QStringList{u"tovictl app"_qs} + arguments))
        return Fail(parser.errorText(), 2);
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 2)
        return Fail(u"app show needs one FILE"_qs, 2);
    const QString format = parser.value(u"format"_qs);
    if (format != u"text" && format != u"json")
        return Fail(u"--format is text or json"_qs, 2);

    CAppKeys keys;
    QString error;
    if (!LoadKeys(parser.value(u"keys"_qs), keys, error))
        return Fail(error);
    const QString path = positional[1];
    CGAppContainer container(keys);
    if (!container.Open(path))
        return Fail(
            QStringLiteral("%1 does not open as an application file: %2").arg(path, container.OpenError()));

    if (parser.isSet(u"section"_qs)) {
        const QString name = parser.value(u"section"_qs);
        // When present, the id becomes the pass phrase before the section is read, as in
        // Summarise.
        if (const std::optional<QString> id = container.GetSectionText(u"id"))
            container.SetPassPhrase(*id);
        // Finding the section first tells a missing section apart from one that does not decode.
        if (!container.FindSection(name))
            return Fail(QStringLiteral("%1 has no section %2").arg(path, name));
        const std::optional<QString> text = container.GetSectionText(name);
        if (!text)
            return Fail(QStringLiteral("section %1 of %2 does not decode").arg(name, path));
        // The text goes through TerminalText::Lines, and a newline is added when it does not end
        // with one. A failed flush gives status 1.
        const QByteArray bytes = TerminalText::Lines(*text).toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        if (!bytes.endsWith('\n'))
            std::fputc('\n', stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    // Must run before the rows are built: it sets the pass phrase that the later GetSectionText
    // calls need.
    const Summary summary = Summarise(container);
    QList<SectionRow> rows;
    for (const auto& section : container.Sections()) {
        // Counted as enciphered when a cipher header is found, or when the section was deciphered
        // while being read.
        const bool enciphered = container.HasCipherHeader(*section) || section->Deciphered();
        // Only the first section of a name is ever read; later ones are listed, not decoded.
        const bool first = container.FindSection(section->Name()) == section.get();
        const bool decoded = first && container.GetSectionText(section->Name()).has_value();
        rows.append({section.get(), enciphered, decoded});
    }
    // JSON is written as built, while the text form goes through TerminalText::Lines like the
    // --section output.
    const QByteArray out = format == u"json"
                               ? Json(path, container, rows, summary)
                               : TerminalText::Lines(QString::fromUtf8(Text(rows, summary))).toUtf8();
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace AppCommand
