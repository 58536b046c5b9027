// tovictl app pack: an application file from text files, written the way the install writes one.

#include "apps/CGAppContainer.h"
#include "base/TextCodec.h"
#include "cli/AppCommand.h"
#include "platform/COutputFile.h"

#include <QCommandLineParser>
#include <QFile>
#include <cstdio>

namespace {

struct Input
{
    QString name;
    QString path;
};

// The offset of the first byte that is not part of a valid UTF-8 sequence (overlong forms,
// surrogates and values above U+10FFFF are not valid), or of the first zero byte; -1 for none.
qsizetype FirstNonText(QByteArrayView bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned lead = b[i];
        if (lead == 0)
            return i;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The sequence's length, the smallest value it may encode, and the lead byte's bits.
        const int length = (lead & 0xE0) == 0xC0   ? 2
                           : (lead & 0xF0) == 0xE0 ? 3
                           : (lead & 0xF8) == 0xF0 ? 4
                                                   : 0;
        if (length == 0)
            return i;
        const char32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        char32_t code = lead & (0x7Fu >> length);
        if (n - i < length)
            return i;
        for (int k = 1; k < length; ++k) {
            if ((b[i + k] & 0xC0) != 0x80)
                return i;
            code = code << 6 | (b[i + k] & 0x3F);
        }
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return i;
        i += length;
    }
    return -1;
}

// The file's text as UTF-8 bytes. UTF-8 input is taken byte for byte; with windows1252 every byte is
// read as Windows-1252. Anything else is refused with the offset of the first byte that is not
// text: a section is zero-terminated text, and a silent re-encoding would change the app.
bool ReadText(const QString& path, bool windows1252, QByteArray& utf8, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    const qsizetype zero = bytes.indexOf('\0');
    const qsizetype bad = windows1252 ? zero : FirstNonText(bytes);
    if (bad >= 0) {
        const auto byte = static_cast<unsigned char>(bytes[bad]);
        error = byte == 0 ? QStringLiteral("%1 is not text: a zero byte at byte offset %2").arg(path).arg(bad)
                          : QStringLiteral("%1 is not UTF-8 text: byte 0x%2 at byte offset %3 (--codepage "
                                           "windows-1252 reads it as Windows-1252)")
                                .arg(path)
                                .arg(byte, 2, 16, QChar(u'0'))
                                .arg(bad);
        return false;
    }
    utf8 = windows1252 ? ToUtf8(DecodeWindows1252(bytes)) : bytes;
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
        {u"codepage"_qs, u"How the input files are read: utf-8 (strict) or windows-1252."_qs, u"NAME"_qs,
         u"utf-8"_qs},
    });
    if (!parser.parse(QStringList{u"tovictl app"_qs} + arguments))
        return Fail(parser.errorText(), 2);
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 2)
        return Fail(u"app pack needs one OUT file"_qs, 2);
    if (!parser.isSet(u"id"_qs))
        return Fail(u"app pack needs --id ID"_qs, 2);
    const QString codePage = parser.value(u"codepage"_qs).toLower();
    if (codePage != u"utf-8" && codePage != u"windows-1252")
        return Fail(u"--codepage is utf-8 or windows-1252"_qs, 2);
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
        if (!ReadText(input.path, codePage == u"windows-1252", utf8, error))
            return Fail(error);
        texts.append(utf8);
    }

    // The identifier is written plain; with it, every other section is packed and enciphered under
    // it. Without one there is no key, and every section is written plain.
    const bool plain = parser.isSet(u"plain"_qs) || id.isEmpty();
    const QString out = positional[1];
    // Written in place: a stranger's link is refused before anything is written (COutputFile).
    if (const QString refusal = COutputFile::Refusal(out); !refusal.isEmpty())
        return Fail(refusal);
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
