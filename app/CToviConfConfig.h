#pragma once

#include "base/CGTextStore.h"
#include "base/CGXml.h"

#include <QList>
#include <QString>
#include <QStringView>

class COperatorPrompt;

// The settings document settings.xml: root VZELKOR, one child element per setting whose text is the
// value. Unknown elements stay in the document and are written back.
class CToviConfConfig : public CGXml
{
public:
    static constexpr QStringView kRoot = u"VZELKOR";

    // `folder` is the settings folder; the default is the per-user "toviconf" folder.
    explicit CToviConfConfig(const QString& folder = QString());

    // Reads settings.xml. A missing or empty file gives an empty document silently; a malformed one
    // shows the reader's message and keeps what was read (nothing, for a wrong root).
    int Load(COperatorPrompt* prompt);
    // Writes the document with a formatted writer, atomically: a crash leaves the old file or the
    // new one, never a truncated one. An unreadable file found at load is kept as settings.xml.bad.
    bool Save();

    const QString& Folder() const { return folder; }
    QString FilePath() const;
    CGTextStore& Store() { return store; }

    // The text of a setting; empty when missing.
    QString Value(QStringView key) const;
    void Set(QStringView key, QStringView value) { SetValue(store, key, value); }
    // Leading decimal digits of the text (0 when none); `missing` when the setting is missing or empty.
    int IntValue(QStringView key, int missing) const;
    quint64 UInt64Value(QStringView key) const;
    // A folder setting; when missing or empty, the documents-based "toviconf" folder plus
    // `defaultName`, created now but not written to the settings.
    QString FolderValue(QStringView key, const QString& defaultName) const;
    // "colwidths": one width per column, parsed from "%d" values separated by ",".
    QList<int> ColumnWidths() const;

private:
    QString folder;
    CGTextStore store;
    bool unreadable = false;
};
