#pragma once

#include "base/CGXml.h"
#include "machines/CMachineMap.h"
#include "machines/gui/CMachinesListCtrl.h"
#include "platform/CScriptedPrompt.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <memory>

// The two lists as the main window wires them, with a fake broadcast (nothing goes on the network) and a
// scripted prompt.
class MachineLists : public ::testing::Test
{
protected:
    void SetUp() override
    {
        user.Create(QString(), {}, {}, {}, true);
        local.Create(QString(), {}, {}, {}, false);
        local.SetPartner(&user);
        local.SetDragSource(true);
        for (CMachinesListCtrl* list : {&user, &local}) {
            list->SetPrompt(&prompt);
            list->SetBroadcast([this](QStringView text, CLogSink* log) {
                broadcasts.append(text.toString());
                broadcastLogs.append(log);
                return int(text.size());
            });
        }
    }

    // A discovery reply on interface `port` (1 or 2) from `ip` with system ID `mac`.
    static QString ReplyText(const QString& ip, const QString& mac, int port = 1, const QString& extra = {})
    {
        return QStringLiteral("<TOVI><HOSTNAME>h</HOSTNAME><CONFIG>App.zlk</CONFIG><IF%1><IP>%2</IP></IF%1>"
                              "<IF>%1</IF><MAC>%3</MAC>%4</TOVI>")
            .arg(port)
            .arg(ip, mac, extra);
    }

    // What the listener's drain does with a reply: ApplyReply and ShowRecord on the local list, then the
    // user list's record of the same machine takes the fresh values.
    CMachine* Answer(const QString& ip, const QString& mac, int port = 1, const QString& extra = {})
    {
        CGXml reply;
        QString error;
        EXPECT_EQ(reply.ParseText(u"Broadcast", ReplyText(ip, mac, port, extra), error, 256, u"TOVI"), XmlOk)
            << error.toStdString();
        CMachine* record = local.Machines().ApplyReply(reply);
        if (!record)
            return nullptr;
        local.ShowRecord(record);
        if (CMachine* kept = user.Machines().RefreshFromReply(*record))
            user.ShowRecord(kept);
        return record;
    }

    // A kept record of the user list under `key`, claiming interface 1 address `ip`.
    CMachine* Keep(const QString& key, const QString& ip, const QString& mac = {})
    {
        CIpAddress address;
        EXPECT_TRUE(address.FromText(key));
        CMachine& record = user.Machines().Create(address, true);
        record.ip[0] = ip;
        record.systemId = mac;
        user.Machines().Reindex(record);
        return &record;
    }

    static QStringList Column(const CMachinesListCtrl& list, int column)
    {
        QStringList texts;
        for (int row = 0; row < list.RowCount(); ++row)
            texts.append(list.ItemText(row, column));
        return texts;
    }

    QRgb ColourOf(const CMachinesListCtrl& list, const CMachine* record) const
    {
        const int row = list.FindItem(record);
        EXPECT_GE(row, 0);
        return list.RowColour(row);
    }

    CScriptedPrompt prompt;
    QStringList broadcasts;
    QList<CLogSink*> broadcastLogs;
    CMachinesListCtrl user;
    CMachinesListCtrl local;
};
