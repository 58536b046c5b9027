/*
 * Makes text usable as part of a file name. Clean replaces refused characters, lone surrogates and
 * leading dots with "_", then cuts the result to a byte limit with Limit. Limit and Utf8Bytes
 * measure each character by its UTF-8 width in the same way, so a well-formed surrogate pair
 * counts as one 4-byte character.
 */
#include "session/CSafeFileName.h"

#include "base/TextUtil.h"

namespace {

bool Refused(char16_t u)
{
    // Whatever IsHiddenControl accepts is refused first, then the nine characters listed below.
    if (IsHiddenControl(u))
        return true;
    switch (u) {
    case u'/':
    case u'\\':
    case u':':
    case u'*':
    case u'?':
    case u'"':
    case u'<':
    case u'>':
    case u'|':
        return true;
    default:
        return false;
    }
}

int CodeBytes(char32_t code)
{
    // UTF-8 width by code point: U+007F takes 1 byte, U+00E9 takes 2, U+20AC takes 3 and U+1F600
    // takes 4.
    return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}

} // namespace

QString CSafeFileName::Clean(const QString& text)
{
    QString name = text;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        // A well-formed pair is kept whole; a surrogate with no partner falls through to the next
        // check and becomes "_".
        if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            ++i; // a whole pair stays
            continue;
        }
        if (c.isSurrogate() || Refused(c.unicode()))
            name[i] = u'_';
    }
    // Only the leading run of dots changes: "..a.b" becomes "__a.b", and dots after the first
    // other character stay.
    for (qsizetype i = 0; i < name.size() && name[i] == u'.'; ++i)
        name[i] = u'_';
    return Limit(name);
}

QString CSafeFileName::Limit(const QString& name, int maxBytes)
{
    qsizetype bytes = 0;
    qsizetype i = 0;
    while (i < name.size()) {
        // An unpaired surrogate is measured by its own code unit value, which counts as 3 bytes.
        const bool pair = name[i].isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        const char32_t code = pair ? QChar::surrogateToUcs4(name[i], name[i + 1]) : name[i].unicode();
        const int width = CodeBytes(code);
        // The loop stops at the first character that would overflow. For example, with a limit of
        // 200, a name that has 199 bytes and then a 2-byte character is cut to 199 bytes.
        if (bytes + width > maxBytes)
            break;
        bytes += width;
        i += units;
    }
    // i only ever advances by whole characters, so the cut never splits a surrogate pair.
    return name.left(i);
}

int CSafeFileName::Utf8Bytes(const QString& name)
{
    int bytes = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const bool pair = name[i].isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate();
        bytes += CodeBytes(pair ? QChar::surrogateToUcs4(name[i], name[i + 1]) : name[i].unicode());
        if (pair)
            ++i;
    }
    return bytes;
}
