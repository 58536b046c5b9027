/*
 * Loads and saves the program's settings.xml in a settings folder and reads typed values from it.
 * The constructor picks the folder and creates it. Load reads the file through LoadFile and
 * remembers whether the XML was malformed. When it was, the next Save first copies the bad file to
 * settings.xml.bad and then replaces the file atomically. The value readers parse the node text
 * leniently, using only its leading digits, with fallbacks for missing text.
 */
#include "app/CToviConfConfig.h"

#include "app/CSettingsPaths.h"
#include "base/CGXmlWriter.h"
#include "platform/COperatorPrompt.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {

// Leading decimal digits with an optional sign, as the settings are read.
qint64 LeadingNumber(QStringView text)
{
    // " -12abc" gives -12 and "x5" gives 0. Digits are capped at INT32_MAX, so the int casts in
    // the callers stay in range. isDigit alone would accept non-ASCII digits, so the scan also
    // requires ASCII.
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    qint64 value = 0;
    for (; i < text.size() && text[i].isDigit() && text[i].unicode() < 128; ++i)
        value = std::min<qint64>(value * 10 + (text[i].unicode() - u'0'), INT32_MAX);
    return negative ? -value : value;
}

} // namespace

// An empty folder argument selects "toviconf" in the per-user configuration folder.
CToviConfConfig::CToviConfConfig(const QString& settingsFolder)
    : folder(settingsFolder.isEmpty() ? CSettingsPaths(u"toviconf"_qs, false).Path() : settingsFolder)
{
    QDir().mkpath(folder);
}

QString CToviConfConfig::FilePath() const
{
    return QDir(folder).filePath(u"settings.xml"_qs);
}

int CToviConfConfig::Load(COperatorPrompt* prompt)
{
    QString error;
    const int result = LoadFile(FilePath(), error, 260, kRoot);
    // Only a malformed file is flagged; the other results of LoadFile leave Save free to overwrite
    // the file without keeping a copy.
    unreadable = result == XmlMalformed;
    if (unreadable && prompt)
        prompt->ShowMessage(error, COperatorPrompt::Icon::Warning);
    return result;
}

bool CToviConfConfig::Save()
{
    const QString path = FilePath();
    // The old .bad copy is removed first because QFile::copy does not overwrite an existing file.
    if (unreadable) {
        QFile::remove(path + u".bad"_qs);
        QFile::copy(path, path + u".bad"_qs);
        unreadable = false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    {
        CGXmlWriter writer(&file, false);
        Write(writer);
        // A failed flush returns before commit, so QSaveFile discards its temporary file and the
        // old settings stay.
        if (!writer.Flush())
            return false;
    }
    return file.commit();
}

QString CToviConfConfig::Value(QStringView key) const
{
    const CGXmlNode* node = Find(key);
    return node ? node->GetText().toString() : QString();
}

int CToviConfConfig::IntValue(QStringView key, int missing) const
{
    const QString text = Value(key);
    // A missing or empty value gives `missing`, while text with no leading digits gives 0, as in
    // "abc".
    return text.isEmpty() ? missing : int(LeadingNumber(text));
}

quint64 CToviConfConfig::UInt64Value(QStringView key) const
{
    const QString text = Value(key);
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    quint64 value = 0;
    // Only unsigned digits are read: a leading sign stops the scan and gives 0, and so does a
    // missing key.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = value * 10 + (text[i].unicode() - u'0');
    return value;
}

QString CToviConfConfig::FolderValue(QStringView key, const QString& defaultName) const
{
    const QString text = Value(key);
    if (!text.isEmpty())
        return text;
    // With no stored folder, the default is a named folder under "toviconf" in the documents
    // folder, created on every call.
    const QString path = CSettingsPaths(u"toviconf"_qs, true).FilePath(defaultName);
    QDir().mkpath(path);
    return path;
}

QList<int> CToviConfConfig::ColumnWidths() const
{
    QList<int> widths;
    const QString text = Value(u"colwidths");
    if (text.isEmpty())
        return widths;
    // "120,80,,x" gives 120, 80, 0 and 0, since each part is read for its leading number.
    for (const QStringView part : QStringView(text).split(u','))
        widths << int(LeadingNumber(part));
    return widths;
}
