// Discovery replies through a list view: each parsed reply goes through ApplyReply, ShowRecord (a new row
// at the top, conflict marking against the other rows and the user list) and the user list's refresh, as
// the listener's drain does it. Some machines share an address, and some kept machines stand at the
// address of a discovered machine with another system ID, so there are conflicts to mark. The cost should
// grow linearly with the number of replies. The ageing tick is timed over 10,000 rows.

#include "base/CGXml.h"
#include "bench/BenchRatios.h"
#include "machines/CMachineMap.h"
#include "machines/gui/CMachinesListCtrl.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QString>

#include <memory>
#include <vector>

namespace {

constexpr int kSharedAddressEvery = 97; // this reply answers from the previous reply's address
constexpr int kKeptEvery = 10;          // a kept machine for every tenth reply
constexpr int kKeptConflictEvery = 53;  // ...at a discovered machine's address, with another system ID

QString MachineAddress(int index)
{
    if (index % kSharedAddressEvery == 0 && index > 0)
        --index;
    return QString::asprintf("10.%d.%d.%d", 1 + index / 65536, (index >> 8) & 0xFF, index & 0xFF);
}

QString ReplyText(int index)
{
    return QString::asprintf(
        "<TOVI><HOSTNAME>press-%05d</HOSTNAME><CONFIG>Line%d.zlk</CONFIG><SETUP>Base</SETUP>"
        "<APPVERSION>2v%dr%d</APPVERSION><IF1><DHCP>no</DHCP><IP>%s</IP><NETMASK>255.0.0.0</NETMASK>"
        "<GATEWAY>10.0.0.254</GATEWAY></IF1><IF2><DHCP>yes</DHCP><IP>192.168.%d.%d</IP>"
        "<NETMASK>255.255.255.0</NETMASK></IF2><IF>1</IF><VERSION>5v%dr%d-B</VERSION>"
        "<ALTERA>HW 1.2 SW 3.%d</ALTERA><MAC>00:1A:2B:%02X:%02X:%02X</MAC></TOVI>",
        index, index % 17, index % 5, index % 40, qPrintable(MachineAddress(index)), (index >> 8) & 0xFF,
        index & 0xFF, index % 20, index % 9, index % 7, (index >> 16) & 0xFF, (index >> 8) & 0xFF,
        index & 0xFF);
}

std::vector<std::unique_ptr<CGXml>> ParsedReplies(int count)
{
    std::vector<std::unique_ptr<CGXml>> replies;
    replies.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        auto reply = std::make_unique<CGXml>();
        QString error;
        if (reply->ParseText(u"Broadcast", ReplyText(i), error, 256, u"TOVI") != XmlOk)
            return {};
        replies.push_back(std::move(reply));
    }
    return replies;
}

struct Lists
{
    explicit Lists(int count)
    {
        user.Create(QString(), {}, {}, {}, true);
        local.Create(QString(), {}, {}, {}, false);
        local.SetPartner(&user);
        local.SetBroadcast([](QStringView, CLogSink*) { return 0; });
        for (int i = 0; i < count; i += kKeptEvery) {
            CIpAddress key;
            key.FromText(MachineAddress(i));
            CMachine& kept = user.Machines().Create(key, true);
            kept.ip[0] = key.ToText();
            // Most are the discovered machine itself (refreshed by its reply); some are another machine.
            kept.systemId = i % kKeptConflictEvery == 0
                                ? QStringLiteral("other-%1").arg(i)
                                : QString::asprintf("00:1A:2B:%02X:%02X:%02X", (i >> 16) & 0xFF,
                                                    (i >> 8) & 0xFF, i & 0xFF);
            kept.port = 1;
            user.Machines().Reindex(kept);
        }
        user.RebuildRows();
        local.resize(900, 600);
        local.show();
        QApplication::processEvents();
    }

    CMachinesListCtrl user;
    CMachinesListCtrl local;
};

void BM_RepliesIntoList(benchmark::State& state)
{
    const int count = int(state.range(0));
    const std::vector<std::unique_ptr<CGXml>> replies = ParsedReplies(count);
    if (replies.empty()) {
        state.SkipWithError("reply did not parse");
        return;
    }
    int conflicts = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto lists = std::make_unique<Lists>(count);
        state.ResumeTiming();

        for (const auto& reply : replies) {
            CMachine* record = lists->local.Machines().ApplyReply(*reply);
            lists->local.ShowRecord(record);
            if (CMachine* kept = lists->user.Machines().RefreshFromReply(*record))
                lists->user.ShowRecord(kept);
        }
        QApplication::processEvents(); // the view lays out and paints the rows once

        state.PauseTiming();
        conflicts = 0;
        for (int row = 0; row < lists->local.RowCount(); ++row)
            conflicts += lists->local.RecordAt<CMachine>(row)->conflict ? 1 : 0;
        if (lists->local.RowCount() != count) {
            state.SkipWithError("a reply has no row");
            return;
        }
        lists.reset();
        state.ResumeTiming();
    }
    state.counters["conflict rows"] = conflicts;
    state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_RepliesIntoList)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// One ageing tick over 10,000 rows, with 1% of the machines blinking, and the repaint that follows.
void BM_AgeTick(benchmark::State& state)
{
    const int count = int(state.range(0));
    const std::vector<std::unique_ptr<CGXml>> replies = ParsedReplies(count);
    Lists lists(count);
    for (int i = 0; i < count; ++i) {
        CMachine* record = lists.local.Machines().ApplyReply(*replies[size_t(i)]);
        if (i % 100 == 0)
            record->identCountdown = 1 << 30;
        lists.local.ShowRecord(record);
    }
    QApplication::processEvents();
    for (auto _ : state) {
        lists.local.AgeTick();
        QApplication::processEvents();
    }
}

BENCHMARK(BM_AgeTick)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Targets: the ratio at most 15; BM_AgeTick/10000 under 50 ms.
    return RatioMain(
        argc, argv,
        {{"BM_RepliesIntoList/10000", "BM_RepliesIntoList/1000", "10,000 replies / 1,000 replies"}});
}
