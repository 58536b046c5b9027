#pragma once

#include "apps/CAppKeys.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>

// One row of the application browser's list: what an application file says about itself.
struct CAppBrowserRow
{
    enum Column
    {
        Application, // the file name without folder and extension
        Version,     // INFO's APPVERSION, "<unknown>", or "<corrupt>"
        Date,        // INFO's DATETIME, or the file's modification time followed by "*"
        Size,        // "0.5K", "2.0M"
        VZelkor,     // the tool version: INFO's VZELKOR, "4v0beta", "legacy" or "3v6 or earlier"
        Datasets,    // the setup names joined by ","
        ColumnCount
    };

    static constexpr QStringView kCorrupt = u"<corrupt>";
    static constexpr QStringView kUnknown = u"<unknown>";

    QString path;
    std::array<QString, ColumnCount> texts;
    qint64 size = 0;      // the file's size in bytes; -1 for a corrupt row (it sorts first)
    bool corrupt = false; // the file is not an application: the row cannot be chosen

    // Reads the file's row. The file is readable when it opens as a container with an "id" section; its
    // container is closed again before this returns. When stop is given and becomes set, the reading
    // gives up at its next check (before a section is read, at each element of a document) and the
    // row is incomplete.
    static CAppBrowserRow Read(const QString& filePath, const CAppKeys& keys = CAppKeys::Defaults(),
                               const std::atomic<bool>* stop = nullptr);

    static QStringList Headings();
    static int ColumnWidth(int column);
    // The file name without its folder and without the text from its last full stop on.
    static QString ApplicationName(const QString& filePath);
    // Above 1,048,576 bytes in "%0.1fM" of MiB, otherwise "%0.1fK" of KiB.
    static QString FormatSize(qint64 bytes);
    // Negative, zero or positive as a sorts before, with or after b in that column: sizes as numbers,
    // every other column by its text in upper case, in code order.
    static int Compare(const CAppBrowserRow& a, const CAppBrowserRow& b, int column);
};

Q_DECLARE_METATYPE(CAppBrowserRow)
