/*
 * Opens an application file in one of three forms and keeps its sections as named byte ranges
 * whose text is read, deciphered, unpacked and decoded only on first request. Open looks at a
 * seven-byte tag after one optional line feed: the container tag leads to a section table, the
 * plain app tag to one "app" section over the rest, anything else to a try at the enciphered
 * whole-file form. Writing runs Create, then sections, then Close, which reports whether every
 * write succeeded.
 */
#include "apps/CGAppContainer.h"

#include "apps/AppPacker.h"
#include "apps/AppsLog.h"

#include <cstring>

namespace {

constexpr char kLineFeed = '\n';

uint32_t ReadBe32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    // Big-endian: the bytes 00 00 01 02 give 258.
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

void AppendBe32(QByteArray& out, uint32_t value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

// A name the writer accepts: 1 to 126 ASCII characters other than the zero byte.
bool IsWritableName(QStringView name)
{
    // kMaxNameLength counts the zero byte that WriteSection appends, hence the minus one.
    if (name.isEmpty() || name.size() > CGAppContainer::kMaxNameLength - 1)
        return false;
    for (const QChar c : name) {
        if (c.unicode() == 0 || c.unicode() > 127)
            return false;
    }
    return true;
}

} // namespace

CGAppContainer::CGAppContainer(const CAppKeys& appKeys) : keys(appKeys) {}

CGAppContainer::~CGAppContainer()
{
    Close();
}

bool CGAppContainer::Open(const QString& path)
{
    Close();
    passPhrase.clear();
    openError.clear();
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCDebug(lcApps) << "cannot open" << path << file.errorString();
        openError = file.errorString();
        return false;
    }
    char tag[7];
    qint64 start = 0;
    bool opened = false;
    if (file.read(tag, 7) == 7) {
        // One leading line feed is skipped: the tag then starts at byte 1, one more byte must be
        // read to fill it, and every later offset counts from start.
        if (tag[0] == kLineFeed) {
            std::memmove(tag, tag + 1, 6);
            start = 1;
        }
        if (start == 0 || file.read(tag + 6, 1) == 1) {
            const QByteArrayView read(tag, 7);
            if (read == kTag) {
                opened = OpenSections(start + 7);
            } else if (read == kAppTag) {
                // A plain app document: one "app" section over the whole document, read on first use.
                AddSection(std::make_unique<CGAppSection>(u"app"_qs, start, file.size() - start));
                singleApp = true;
                opened = true;
            } else {
                opened = OpenWholeFile();
            }
        }
    }
    if (!opened) {
        if (openError.isEmpty())
            openError = QStringLiteral("it is not an application file");
        qCDebug(lcApps) << "not an application file:" << path << openError;
        Close();
    }
    return opened;
}

bool CGAppContainer::OpenSections(qint64 start)
{
    const qint64 size = file.size();
    qint64 position = start;
    char number[4];
    char name[kMaxNameLength];
    for (;;) {
        // Running out of bytes where a name length would begin ends the table, so a file holding
        // only the tag opens with no sections.
        if (!file.seek(position) || file.read(number, 4) != 4)
            return true; // the normal end: no further name length
        const uint32_t nameLength = ReadBe32(number);
        // The length is checked before the read, so a name longer than the buffer is refused
        // rather than read.
        if (nameLength == 0 || nameLength > uint32_t(kMaxNameLength)) {
            openError = QStringLiteral("its section table is broken at byte %1").arg(position);
            return false;
        }
        if (qsizetype(sections.size()) == kMaxSections) {
            openError = QStringLiteral("it has more than %1 sections").arg(kMaxSections);
            return false;
        }
        if (file.read(name, nameLength) != qint64(nameLength))
            return false;
        // The stored name must hold a zero byte; the name is the text before the first one, and
        // bytes after it are ignored.
        const void* zero = std::memchr(name, 0, nameLength);
        if (!zero)
            return false;
        if (file.read(number, 4) != 4)
            return false;
        // Data starts after the 4-byte name length, the name and the 4-byte data length: a table
        // entry at byte 7 with a 5-byte name has its data from 7 + 4 + 5 + 4 = 20.
        const qint64 offset = position + 4 + nameLength + 4;
        const qint64 length = ReadBe32(number);
        AddSection(std::make_unique<CGAppSection>(
            QString::fromLatin1(name, static_cast<const char*>(zero) - name), offset, length));
        if (offset + length > size)
            return true; // runs past the end of the file: nothing follows it, and it yields no text
        position = offset + length;
    }
}

bool CGAppContainer::OpenWholeFile()
{
    const qint64 size = file.size();
    // A file too small for the cipher header and app tag, or larger than any unpacked app plus its
    // header, is refused before anything is read.
    if (size < AppCipher::kHeaderSize + kAppTag.size() ||
        size > AppPacker::kMaxUnpacked + AppCipher::kHeaderSize)
        return false;
    // The cipher bytes first, so that no other file is read whole.
    char head[AppCipher::kHeaderSize];
    if (!file.seek(0) || file.read(head, sizeof head) != qint64(sizeof head) ||
        !AppCipher::HasHeader(QByteArrayView(head, sizeof head)) || !file.seek(0))
        return false;
    QByteArray bytes(size, Qt::Uninitialized);
    if (file.read(bytes.data(), size) != size || !AppCipher::HasHeader(bytes))
        return false;
    if (!AppCipher::DecipherInPlace(keys.FileKey(), bytes.data(), size))
        return false;
    const QByteArrayView plain = QByteArrayView(bytes).sliced(AppCipher::kHeaderSize);
    if (!plain.startsWith(kAppTag))
        return false;
    // The whole file is the one section, and its text is set here, so GetSectionText never reads
    // it again.
    auto section = std::make_unique<CGAppSection>(u"app"_qs, 0, size);
    section->text = AppText::Decode(plain, &section->codePage);
    section->deciphered = true;
    AddSection(std::move(section));
    singleApp = true;
    return true;
}

void CGAppContainer::AddSection(std::unique_ptr<CGAppSection> section)
{
    // try_emplace keeps the first section of each name: a duplicate stays in sections, but
    // FindSection returns only the earliest.
    firstByName.try_emplace(section->name, section.get());
    sections.push_back(std::move(section));
}

const CGAppSection* CGAppContainer::FindSection(QStringView name) const
{
    const auto it = firstByName.find(name.toString());
    return it == firstByName.end() ? nullptr : it->second;
}

std::optional<QString> CGAppContainer::GetSectionText(QStringView name)
{
    auto* section = const_cast<CGAppSection*>(FindSection(name));
    if (!section)
        return std::nullopt;
    // Text is read on first use and cached in the section; a failed read caches nothing, so a
    // later call tries again.
    if (!section->text && !ReadSection(*section))
        return std::nullopt;
    return section->text;
}

bool CGAppContainer::HasCipherHeader(const CGAppSection& section)
{
    if (section.length < AppCipher::kHeaderSize || !file.isOpen() || writing ||
        section.offset + section.length > file.size())
        return false;
    char head[AppCipher::kHeaderSize];
    return file.seek(section.offset) && file.read(head, sizeof head) == qint64(sizeof head) &&
           AppCipher::HasHeader(QByteArrayView(head, sizeof head));
}

bool CGAppContainer::ReadSection(CGAppSection& section)
{
    // Stopped is checked between the read, decipher, unpack and decode steps, so a stopped scan
    // gives up at the next step and the section stays unread.
    if (Stopped())
        return false;
    if (!file.isOpen() || writing || section.offset + section.length > file.size()) {
        qCDebug(lcApps) << "section" << section.name << "lies past the end of the file";
        return false;
    }
    QByteArray data(section.length, Qt::Uninitialized);
    if (!file.seek(section.offset) || file.read(data.data(), section.length) != section.length)
        return false;

    if (Stopped())
        return false;
    QByteArrayView payload(data);
    bool deciphered = false;
    // Deciphering needs a pass phrase; without one, an enciphered payload goes on to the packer
    // check and decoding as it is.
    if (AppCipher::HasHeader(data) && !passPhrase.isEmpty()) {
        if (!AppCipher::DecipherInPlace(keys.SectionKey(passPhrase), data.data(), data.size()))
            return false;
        payload = payload.sliced(AppCipher::kHeaderSize);
        deciphered = true;
    }
    if (Stopped())
        return false;
    QByteArray unpacked;
    const bool packed = AppPacker::HasHeader(payload);
    if (packed) {
        if (!AppPacker::Unpack(payload, unpacked)) {
            qCDebug(lcApps) << "section" << section.name << "does not unpack";
            return false;
        }
        data.clear();
        payload = unpacked;
    }
    if (Stopped())
        return false;
    section.text = AppText::Decode(payload, &section.codePage);
    section.deciphered = deciphered;
    section.unpacked = packed;
    return true;
}

void CGAppContainer::SetPassPhrase(QStringView text)
{
    // Kept to kMaxPassPhrase characters, the same cut WritePackedSection makes, so a long phrase
    // reads back what it wrote.
    passPhrase = text.left(kMaxPassPhrase).toString();
}

bool CGAppContainer::Create(const QString& path)
{
    Close();
    file.setFileName(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return false;
    writing = true;
    // A failed write is remembered: every later WriteSection refuses, and Close returns false.
    writeFailed = file.write(kTag.data(), kTag.size()) != kTag.size();
    return !writeFailed;
}

bool CGAppContainer::WriteSection(QStringView name, QByteArrayView data)
{
    if (!writing || writeFailed || !IsWritableName(name) || data.size() > qsizetype(UINT32_MAX))
        return false;
    const QByteArray nameBytes = name.toLatin1();
    QByteArray out;
    out.reserve(4 + nameBytes.size() + 1 + 4 + data.size());
    // The stored length includes the zero byte: name "app" is written as 00 00 00 04, "app", a
    // zero byte, then the 4-byte data length and the data.
    AppendBe32(out, uint32_t(nameBytes.size() + 1));
    out.append(nameBytes).append('\0');
    AppendBe32(out, uint32_t(data.size()));
    out.append(data);
    if (file.write(out) != out.size()) {
        writeFailed = true;
        return false;
    }
    return true;
}

bool CGAppContainer::WritePlainSection(QStringView name, QByteArrayView bytes)
{
    return WriteSection(name, bytes);
}

bool CGAppContainer::WritePackedSection(QStringView name, QByteArrayView bytes, QStringView sectionPassPhrase,
                                        bool compress)
{
    if (sectionPassPhrase.isEmpty() || !writing || writeFailed)
        return false;
    QByteArray packed;
    // With compression, packing must succeed before anything is enciphered; without it, the bytes
    // are enciphered as they are.
    if (compress && !AppPacker::Pack(bytes, packed))
        return false;
    QByteArray enciphered;
    if (!AppCipher::Encipher(keys.SectionKey(sectionPassPhrase.left(kMaxPassPhrase)),
                             compress ? QByteArrayView(packed) : bytes, enciphered, random)) {
        qCWarning(lcApps) << "section" << name << "not written: the cipher or the random source failed";
        return false;
    }
    return WriteSection(name, enciphered);
}

bool CGAppContainer::Close()
{
    bool ok = true;
    if (writing) {
        // Fails when any write failed or the file reports an error; the writing state is reset
        // either way.
        ok = !writeFailed && file.error() == QFileDevice::NoError;
        writing = false;
        writeFailed = false;
    }
    file.close();
    firstByName.clear();
    sections.clear();
    singleApp = false;
    return ok;
}
