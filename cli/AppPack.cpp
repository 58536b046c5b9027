// tovictl app pack: an application file from text files, written the way the install writes one.

#include "apps/AppText.h"
#include "apps/CGAppContainer.h"
#include "base/TextCodec.h"
#include "cli/AppCommand.h"

#include <QCommandLineParser>
#include <QFile>
#include <cstdio>

namespace {

struct Input
{
    QString name;
    QString path;
};

bool ReadText(const QString& path, QByteArray& utf8, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    // Read as the sections are (UTF-8, else Windows-1252) and written as UTF-8.
    utf8 = ToUtf8(AppText::Decode(file.readAll()));
    return true;
}

} // namespace

namespace AppCommand {

int Pack(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addPositionalArgument(u"OUT"_qs, u"the application file to write"_qs);
    parser.addOptions({
        {u"id"_qs, u"The application identifier (at most 36 characters)."_qs, u"ID"_qs},
        {u"info"_qs, u"The INFO document."_qs, u"FILE"_qs},
        {u"setup"_qs, u"The SETUPS document."_qs, u"FILE"_qs},
        {u"app"_qs, u"The KVBv1 app document."_qs, u"FILE"_qs},
        {u"section"_qs, u"A further section from a text file; repeatable."_qs, u"NAME=FILE"_qs},
        {u"plain"_qs, u"Write every section plain (neither packed nor enciphered)."_qs},
        {u"keys"_qs, u"Read the key values from this APPKEYS file."_qs, u"FILE"_qs},
    });
    if (!parser.parse(QStringList{u"tovictl app"_qs} + arguments))
        return Fail(parser.errorText(), 2);
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 2)
        return Fail(u"app pack needs one OUT file"_qs, 2);
    if (!parser.isSet(u"id"_qs))
        return Fail(u"app pack needs --id ID"_qs, 2);
    const QString id = parser.value(u"id"_qs);
    if (id.size() > CGAppContainer::kMaxPassPhrase)
        return Fail(u"--id is at most 36 characters"_qs, 2);

    QList<Input> inputs;
    for (const char16_t* name : {u"info", u"setup", u"app"}) {
        const QString option = QString::fromUtf16(name);
        if (parser.isSet(option))
            inputs.append({option, parser.value(option)});
    }
    for (const QString& entry : parser.values(u"section"_qs)) {
        const qsizetype equals = entry.indexOf(u'=');
        const QString name = entry.left(equals);
        if (equals <= 0 || name == u"id")
            return Fail(QStringLiteral("--section %1: give NAME=FILE, NAME not id").arg(entry), 2);
        inputs.append({name, entry.mid(equals + 1)});
    }

    CAppKeys keys;
    QString error;
    if (!LoadKeys(parser.value(u"keys"_qs), keys, error))
        return Fail(error);
    QList<QByteArray> texts;
    for (const Input& input : inputs) {
        QByteArray utf8;
        if (!ReadText(input.path, utf8, error))
            return Fail(error);
        texts.append(utf8);
    }

    // The identifier is written plain; with it, every other section is packed and enciphered under
    // it. Without one there is no key, and every section is written plain.
    const bool plain = parser.isSet(u"plain"_qs) || id.isEmpty();
    const QString out = positional[1];
    CGAppContainer container(keys);
    bool ok = container.Create(out) && container.WritePlainSection(u"id", ToUtf8(id));
    for (qsizetype i = 0; ok && i < inputs.size(); ++i) {
        ok = plain ? container.WritePlainSection(inputs[i].name, texts[i])
                   : container.WritePackedSection(inputs[i].name, texts[i], id, true);
        if (!ok)
            error = QStringLiteral("cannot write section %1 (a name is 1 to 126 ASCII characters)")
                        .arg(inputs[i].name);
    }
    if (!container.Close() || !ok) {
        QFile::remove(out);
        return Fail(error.isEmpty() ? QStringLiteral("cannot write %1").arg(out) : error);
    }
    std::fprintf(stderr, "tovictl: wrote %s: %lld sections%s\n", qPrintable(out),
                 static_cast<long long>(inputs.size() + 1), plain ? ", all plain" : "");
    return 0;
}

} // namespace AppCommand
