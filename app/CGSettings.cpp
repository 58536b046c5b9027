/*
 * Reads and writes single keys of the "misc" section of an ini file by hand, without a settings
 * library, so that every line it does not touch survives. Each call reads the whole file again
 * through ReadLines, so a change made between calls is seen. Read tracks whether the last section
 * header was "misc" and returns the first matching key. Write replaces that key's line, or inserts
 * it after the section's last non-blank line, or appends a new section. It then writes every line
 * back with the line-ending style found on reading. SetFile or SetPath must be called first.
 */
#include "app/CGSettings.h"

#include "base/TextCodec.h"

#include <QFile>
#include <QSaveFile>

namespace {

constexpr QStringView kSection = u"misc";

QStringList ReadLines(const QString& path, bool* crlf)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A file holding CR LF anywhere, or no line feed at all (one line or empty), is written back
    // with CR LF; otherwise LF is used. An unopenable file returns no lines and leaves crlf as the
    // caller preset it.
    const QString text = FromUtf8(file.readAll());
    *crlf = text.contains(u"\r\n") || !text.contains(u'\n');
    QStringList lines = text.split(u'\n');
    for (QString& line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    // A final line break leaves an empty last piece; dropping it keeps Write from adding a blank
    // line on every save.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The section name of a "[name]" line, or a null text.
QString SectionOf(QStringView line)
{
    const QStringView trimmed = line.trimmed();
    if (!trimmed.startsWith(u'['))
        return QString();
    // Text after the ']' is ignored, so "[ misc ] ; note" gives "misc". A '[' without any ']' is
    // not a header.
    const qsizetype close = trimmed.indexOf(u']');
    return close < 0 ? QString() : trimmed.mid(1, close - 1).trimmed().toString();
}

bool KeyOf(QStringView line, QStringView key, QStringView* value)
{
    // Splits at the first '=', so the value may contain '=': "Name = a=b" gives the value "a=b".
    // Lines without '=' never match.
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0 || line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0)
        return false;
    *value = line.mid(eq + 1).trimmed();
    return true;
}

} // namespace

QString CGSettings::IniBaseName(const QString& executablePath)
{
    QString name = executablePath;
    // Both separators are tried, so "/opt/x/toviconf.v2.exe" and "C:\x\toviconf.exe" both give
    // "toviconf".
    const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    if (slash >= 0)
        name = name.mid(slash + 1);
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    return name;
}

void CGSettings::SetFile(const QString& baseName)
{
    // A plain name such as "toviconf" becomes "./toviconf.ini", which resolves against the current
    // working folder.
    if (baseName.contains(u'/') || baseName.contains(u'\\'))
        path = baseName;
    else
        path = QStringLiteral("./%1.ini").arg(baseName);
}

QString CGSettings::Read(QStringView key, QStringView defaultValue) const
{
    bool crlf = true;
    bool inSection = false;
    // Keys before any header or in other sections are skipped. When a key repeats, the first one
    // wins.
    for (const QString& line : ReadLines(path, &crlf)) {
        const QString section = SectionOf(line);
        if (!section.isNull()) {
            inSection = section.compare(kSection, Qt::CaseInsensitive) == 0;
            continue;
        }
        QStringView value;
        if (inSection && KeyOf(line, key, &value)) {
            // Quotes are removed only when both ends hold the same quote: 'abc' gives abc, but
            // "abc' is kept as it is.
            if (value.size() >= 2 && value.front() == value.back() &&
                (value.front() == u'"' || value.front() == u'\''))
                value = value.mid(1, value.size() - 2);
            // A longer value is cut to kValueCapacity - 1, which is 32766 characters.
            return value.left(kValueCapacity - 1).toString();
        }
    }
    return defaultValue.toString();
}

bool CGSettings::Write(QStringView key, QStringView value)
{
    bool crlf = true;
    QStringList lines = ReadLines(path, &crlf);
    const QString entry = key.toString() + u'=' + value.toString();
    qsizetype sectionEnd = -1; // where a missing key goes: after the section's last non-blank line
    bool inSection = false;
    bool written = false;
    // The loop stops at the first replaced line, so only the first copy of a repeated key is
    // rewritten.
    for (qsizetype i = 0; i < lines.size() && !written; ++i) {
        const QString section = SectionOf(lines[i]);
        if (!section.isNull()) {
            inSection = section.compare(kSection, Qt::CaseInsensitive) == 0;
            // sectionEnd starts just below the header, so an empty section gets the key right
            // there. A later repeated [misc] header moves the insertion point into that later
            // section.
            if (inSection)
                sectionEnd = i + 1;
            continue;
        }
        QStringView old;
        if (inSection && KeyOf(lines[i], key, &old)) {
            lines[i] = entry;
            written = true;
        } else if (inSection && !lines[i].trimmed().isEmpty()) {
            sectionEnd = i + 1;
        }
    }
    if (!written) {
        // With no misc section at all, the header is appended at the end of the file and the key
        // goes directly after it.
        if (sectionEnd < 0) {
            lines << QStringLiteral("[%1]").arg(kSection);
            sectionEnd = lines.size();
        }
        lines.insert(sectionEnd, entry);
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failure
    // leaves the old file in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QString eol = crlf ? QStringLiteral("\r\n") : QStringLiteral("\n");
    // Every line, the last included, ends with the chosen line ending.
    file.write((lines.join(eol) + eol).toUtf8());
    return file.commit();
}
