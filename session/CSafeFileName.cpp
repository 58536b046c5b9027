#include "session/CSafeFileName.h"

namespace {

bool Refused(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0))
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

} // namespace

QString CSafeFileName::Clean(const QString& text)
{
    QString name = text;
    for (QChar& c : name) {
        if (Refused(c))
            c = u'_';
    }
    if (!name.isEmpty() && name.count(u'.') == name.size())
        name.fill(u'_');
    return Limit(name);
}

QString CSafeFileName::Limit(const QString& name)
{
    qsizetype bytes = 0;
    qsizetype i = 0;
    while (i < name.size()) {
        const bool pair = name[i].isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        const char32_t code = pair ? QChar::surrogateToUcs4(name[i], name[i + 1]) : name[i].unicode();
        const int width = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        if (bytes + width > kMaxNameBytes)
            break;
        bytes += width;
        i += units;
    }
    return name.left(i);
}
