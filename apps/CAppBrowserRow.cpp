/*
 * Builds one application-browser row from a file. Read opens the file with the keys and takes
 * version, date and tool text from its INFO XML when present, otherwise falling back to the file's
 * own data. A file that does not open becomes a corrupt row with size -1. The static helpers give
 * headings, widths, size text and the sort comparison.
 */
#include "apps/CAppBrowserRow.h"

#include "apps/CGAppFile.h"
#include "base/CGDateTime.h"
#include "base/CGXml.h"
#include "base/CGXmlNode.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

// The date column without an INFO date: the modification time in local time, then "*". A time before
// 2010 formats as the empty text, leaving "*" alone.
QString ModifiedText(const QFileInfo& info)
{
    const QDateTime modified = info.lastModified();
    if (!info.exists() || !modified.isValid())
        return CAppBrowserRow::kUnknown.toString();
    const QDate date = modified.date();
    const QTime time = modified.time();
    CGDateTime stamp;
    stamp.Set(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second(), 0);
    return stamp.Format() + u'*';
}

} // namespace

CAppBrowserRow CAppBrowserRow::Read(const QString& filePath, const CAppKeys& keys,
                                    const std::atomic<bool>* stop)
{
    CAppBrowserRow row;
    row.path = filePath;
    row.texts[Application] = ApplicationName(filePath);

    CGAppFile file(filePath, keys);
    file.SetStopFlag(stop);
    if (!file.OpenApp()) {
        // A corrupt row keeps its application name and shows kCorrupt as the version; the other
        // texts stay empty.
        row.corrupt = true;
        row.size = -1;
        row.texts[Version] = kCorrupt.toString();
        return row;
    }

    const CGXml* info = file.Info();
    const CGXmlNode* version = info ? info->Find(u"APPVERSION") : nullptr;
    row.texts[Version] = version ? version->GetText().toString() : kUnknown.toString();

    const QFileInfo fileInfo(filePath);
    const CGXmlNode* dateTime = info ? info->Find(u"DATETIME") : nullptr;
    row.texts[Date] = dateTime ? dateTime->GetText().toString() : ModifiedText(fileInfo);

    // A file that has gone after opening shows size 0.
    row.size = fileInfo.exists() ? fileInfo.size() : 0;
    row.texts[Size] = FormatSize(row.size);

    row.texts[Datasets] = file.SetupNames().join(u',');

    // Without a setup the row reads "3v6 or earlier" whatever INFO holds. With a setup, INFO
    // without a VZELKOR node gives "4v0beta", and no INFO at all gives "legacy".
    if (!file.HasSetup()) {
        row.texts[VZelkor] = QStringLiteral("3v6 or earlier");
    } else if (info) {
        const CGXmlNode* tool = info->Find(u"VZELKOR");
        row.texts[VZelkor] = tool ? tool->GetText().toString() : QStringLiteral("4v0beta");
    } else {
        row.texts[VZelkor] = QStringLiteral("legacy");
    }

    file.Close();
    return row;
}

QStringList CAppBrowserRow::Headings()
{
    return {QStringLiteral("Application"), QStringLiteral("Version"), QStringLiteral("Date"),
            QStringLiteral("Size"),        QStringLiteral("VZelkor"), QStringLiteral("Datasets")};
}

int CAppBrowserRow::ColumnWidth(int column)
{
    static constexpr std::array<int, ColumnCount> widths{200, 60, 120, 60, 100, 250};
    // A column outside the range gets width 0.
    return column >= 0 && column < ColumnCount ? widths[size_t(column)] : 0;
}

QString CAppBrowserRow::ApplicationName(const QString& filePath)
{
    const QString name = QFileInfo(filePath).fileName();
    const qsizetype stop = name.lastIndexOf(u'.');
    // Only the last extension is removed: "a.b.app" gives "a.b", a name without a dot is kept
    // whole, and ".app" gives an empty name.
    return stop >= 0 ? name.left(stop) : name;
}

QString CAppBrowserRow::FormatSize(qint64 bytes)
{
    // The threshold is strictly above 1 MiB. Exactly 1048576 bytes gives "1024.0K", 1572864 gives
    // "1.5M", and 0 gives "0.0K".
    if (bytes > 1048576)
        return QString::asprintf("%0.1fM", double(bytes) / 1048576.0);
    return QString::asprintf("%0.1fK", double(bytes) / 1024.0);
}

int CAppBrowserRow::Compare(const CAppBrowserRow& a, const CAppBrowserRow& b, int column)
{
    if (column == Size)
        return a.size < b.size ? -1 : (a.size > b.size ? 1 : 0);
    if (column < 0 || column >= ColumnCount)
        return 0;
    // Both texts are upper-cased first, so the comparison ignores case in the ordinary letters.
    return QString::compare(a.texts[size_t(column)].toUpper(), b.texts[size_t(column)].toUpper(),
                            Qt::CaseSensitive);
}
