#pragma once

// A pair of applications whose pins differ, as the install tests use them: the "old" app a machine
// runs and the "new" app installed over it, written as real application files.
//
//   old: Root { Speed 1 }  Line1 { Motor { Rate 2, Temps 3 [dim 4] }  Valve { Open 4 } }
//   new: Root { Speed 1 }  Line1 { Motor { Rate 2, Temps 3 [dim 2] }  Pump { Flow 5 } }

#include "TestHelpers.h"
#include "apps/CGAppContainer.h"
#include "base/TextCodec.h"

#include <QDir>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace InstallAppFixture {

inline const QString kOldId = u"11111111-2222-3333-4444-555555555555"_qs;
inline const QString kNewId = u"99999999-8888-7777-6666-555555555555"_qs;

inline QString Variable(const char* name, int id, int dim = 1)
{
    QString text = QStringLiteral("<VARIABLE><NAME>%1</NAME><ID>%2</ID>").arg(QLatin1String(name)).arg(id);
    if (dim != 1)
        text += QStringLiteral("<DIM>%1</DIM>").arg(dim);
    return text + u"</VARIABLE>"_qs;
}

inline QString CodeBlock(const char* name, const QString& inputs, const QString& outputs = {})
{
    return QStringLiteral("<CODEBLOCK><NAME>%1</NAME><INPUTS>%2</INPUTS><OUTPUTS>%3</OUTPUTS></CODEBLOCK>")
        .arg(QLatin1String(name), inputs, outputs);
}

inline QString AppDocument(const QString& version, const QString& line1Blocks)
{
    return QStringLiteral("<KVBv1><VERSION>%1</VERSION><CONTAINER><NAME>Root</NAME>"
                          "<CONTAINER><NAME>Line1</NAME>%2</CONTAINER>"
                          "<INPUTS>%3</INPUTS></CONTAINER><MENU><ITEM>kept</ITEM></MENU></KVBv1>")
        .arg(version, line1Blocks, Variable("Speed", 1));
}

inline QString OldAppDocument()
{
    return AppDocument(u"1.0"_qs, CodeBlock("Motor", Variable("Rate", 2), Variable("Temps", 3, 4)) +
                                      CodeBlock("Valve", Variable("Open", 4)));
}

inline QString NewAppDocument()
{
    return AppDocument(u"2.0"_qs, CodeBlock("Motor", Variable("Rate", 2), Variable("Temps", 3, 2)) +
                                      CodeBlock("Pump", Variable("Flow", 5)));
}

// One ENTRY; index 0 is left out as the app tool does.
inline QString Entry(int id, int index, double value)
{
    QString text = QStringLiteral("<ENTRY><ID>%1</ID>").arg(id);
    if (index != 0)
        text += QStringLiteral("<AI>%1</AI>").arg(index);
    return text + QStringLiteral("<VALUE>%1</VALUE></ENTRY>").arg(value);
}

inline QString Setup(const QString& name, const QString& entries)
{
    return QStringLiteral("<SETUP><NAME>%1</NAME><INPUTS>%2</INPUTS></SETUP>").arg(name, entries);
}

inline const QString kSystem =
    u"<SYSTEM><USERS><USER>op</USER></USERS><DATETIME><NTP>pool</NTP></DATETIME></SYSTEM>"_qs;

// The machine's values: Open 4 and pin 99 are gone in the new app, Temps 3 [2] and [3] too.
inline QString OldSetups(const QString& name = u"DataSet1"_qs)
{
    return u"<SETUPS>"_qs +
           Setup(name, Entry(1, 0, 10) + Entry(2, 0, 20) + Entry(3, 0, 30) + Entry(3, 1, 31) +
                           Entry(3, 2, 32) + Entry(3, 3, 33) + Entry(4, 0, 40) + Entry(99, 0, 9)) +
           u"</SETUPS>"_qs;
}

// The new app's datasets: Flow 5 and pin 6 are new.
inline QString NewSetups()
{
    return u"<SETUPS>"_qs +
           Setup(u"DataSet1"_qs, Entry(1, 0, 1) + Entry(2, 0, 2) + Entry(3, 0, 3) + Entry(3, 1, 3.5) +
                                     Entry(5, 0, 5) + Entry(6, 0, 6)) +
           Setup(u"Second"_qs, Entry(5, 0, 55) + Entry(7, 0, 77)) + Setup(u"!Hidden"_qs, Entry(1, 0, 100)) +
           kSystem + u"</SETUPS>"_qs;
}

// Writes an application file with the sections in the given order; "id" plain, the rest packed and
// enciphered with the identifier under the keys.
inline void WriteApp(const QString& path, const QString& id,
                     const std::vector<std::pair<QString, QString>>& sections,
                     const CAppKeys& keys = CAppKeys::Defaults())
{
    CGAppContainer out(keys);
    ASSERT_TRUE(out.Create(path));
    ASSERT_TRUE(out.WritePlainSection(u"id", ToUtf8(id)));
    for (const auto& [name, text] : sections)
        ASSERT_TRUE(out.WritePackedSection(name, ToUtf8(text), id, true));
    ASSERT_TRUE(out.Close());
}

inline void WriteOldApp(const QString& path, const QString& setupName = u"DataSet1"_qs)
{
    WriteApp(path, kOldId,
             {{u"info"_qs, u"<INFO><APPVERSION>1.0</APPVERSION></INFO>"_qs},
              {u"setup"_qs, OldSetups(setupName)},
              {u"app"_qs, OldAppDocument()}});
}

inline void WriteNewApp(const QString& path)
{
    WriteApp(path, kNewId,
             {{u"info"_qs, u"<INFO><APPVERSION>2.0</APPVERSION></INFO>"_qs},
              {u"setup"_qs, NewSetups()},
              {u"app"_qs, NewAppDocument()},
              {u"menus"_qs, u"free text"_qs}});
}

// The plant of the end-to-end installs, written in `folder`: "fleet.xml" with S4 (198.18.1.11, firmware 4.0)
// and S5 (198.18.1.12, firmware 5.1) running "old.zlk", an earlier version of "new.zlk" under the same
// identifier, both under the keys.
inline void WritePlantOfTwo(const QString& folder, const CAppKeys& keys = CAppKeys::Defaults())
{
    const QDir dir(folder);
    WriteApp(dir.filePath(u"old.zlk"_qs), kNewId,
             {{u"info"_qs, u"<INFO><NAME>Press</NAME><APPVERSION>1.0</APPVERSION></INFO>"_qs},
              {u"setup"_qs, OldSetups()},
              {u"app"_qs, OldAppDocument()}},
             keys);
    WriteApp(dir.filePath(u"new.zlk"_qs), kNewId,
             {{u"info"_qs, u"<INFO><NAME>Press</NAME><APPVERSION>2.0</APPVERSION></INFO>"_qs},
              {u"setup"_qs, NewSetups()},
              {u"app"_qs, NewAppDocument()}},
             keys);
    const QString machine =
        QStringLiteral("<MACHINE><HOSTNAME>%1</HOSTNAME><MAC>%1</MAC><IF1><IP>%2</IP></IF1>"
                       "<VERSION>%3</VERSION><APPFILE>old.zlk</APPFILE>"
                       "<APPGUID>%4</APPGUID><SETUP>DataSet1</SETUP></MACHINE>");
    WriteAll(dir.filePath(u"fleet.xml"_qs),
             (u"<FLEET>"_qs + machine.arg(u"S4"_qs, u"198.18.1.11"_qs, u"4v0r1-std"_qs, kNewId) +
              machine.arg(u"S5"_qs, u"198.18.1.12"_qs, u"5v1r0-std"_qs, kNewId) + u"</FLEET>"_qs)
                 .toUtf8());
}

} // namespace InstallAppFixture
