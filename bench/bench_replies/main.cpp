// A burst of discovery replies merged into one machine map: each reply text is parsed as the
// listener does and handed to ApplyReply. The cost should grow linearly with the number of replies.

#include "base/CGXml.h"
#include "bench/BenchRatios.h"
#include "machines/CMachineMap.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

#include <memory>

namespace {

// One machine's answer, distinct per index: address, system ID, host name and application.
QString ReplyText(int index)
{
    const int a = (index >> 8) & 0xFF;
    const int b = index & 0xFF;
    return QString::asprintf(
        "<TOVI><HOSTNAME>press-%05d</HOSTNAME><CONFIG>Line%d.zlk</CONFIG><SETUP>Base</SETUP>"
        "<APPVERSION>2v%dr%d</APPVERSION><APPGUID>6f1c2a44-0b7e-4c3d-9a51-%012x</APPGUID>"
        "<IF1><DHCP>no</DHCP><IP>10.%d.%d.%d</IP><NETMASK>255.0.0.0</NETMASK><GATEWAY>10.0.0.254</GATEWAY></"
        "IF1>"
        "<IF2><DHCP>yes</DHCP><IP>192.168.%d.%d</IP><NETMASK>255.255.255.0</NETMASK></IF2>"
        "<IF>1</IF><VERSION>5v%dr%d-B</VERSION><ALTERA>HW 1.2 SW 3.%d</ALTERA>"
        "<MAC>00:1A:2B:%02X:%02X:%02X</MAC></TOVI>",
        index, index % 17, index % 5, index % 40, unsigned(index), 1 + index / 65536, a, b, a, b, index % 3,
        index % 20, index % 9, (index >> 16) & 0xFF, a, b);
}

void BM_ApplyReplies(benchmark::State& state)
{
    const int count = int(state.range(0));
    QStringList replies;
    replies.reserve(count);
    for (int i = 0; i < count; ++i)
        replies << ReplyText(i);

    for (auto _ : state) {
        auto map = std::make_unique<CMachineMap>();
        QString error;
        for (const QString& text : replies) {
            CGXml reply;
            error.clear();
            if (reply.ParseText(u"Broadcast", text, error, 256, u"TOVI") != XmlOk) {
                state.SkipWithError("reply did not parse");
                return;
            }
            benchmark::DoNotOptimize(map->ApplyReply(reply));
        }
        if (map->Count() != count) {
            state.SkipWithError("replies were not all filed under their own address");
            return;
        }
        // The burst ends here; tearing the map down is not part of it.
        state.PauseTiming();
        map.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_ApplyReplies)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Target: at most 12 (linear growth with some allowance for caches).
    return RatioMain(argc, argv,
                     {{"BM_ApplyReplies/10000", "BM_ApplyReplies/1000", "10,000 replies / 1,000 replies"}});
}
