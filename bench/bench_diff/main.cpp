// bench_diff: comparing two 5 MiB applications (16 setups of 10,000 entries, 50,000 pins) that differ in
// 1 % of their setup values and 1 % of their pins' names, beside decoding both files (every section read,
// deciphered, unpacked and converted to text).

#include "apps/CGAppContainer.h"
#include "compare/CAppComparison.h"
#include "compare/CAppReading.h"
#include "compare/gui/CCompareTreeModel.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <malloc.h>

#include "BenchRatios.h"

namespace {

const QString kId = QStringLiteral("BenchApp-0001");
constexpr int kSetups = 16;
constexpr int kEntries = 10000;
constexpr int kPins = 50000;

// An app document of blocks of 8 pins; every hundredth pin renamed in the second application.
QByteArray AppDocument(bool second)
{
    QRandomGenerator random(7);
    QByteArray text = "<KVBv1><VERSION>4.1</VERSION><CONTAINER><NAME>Main</NAME>";
    for (int id = 0, block = 0; id < kPins; ++block) {
        text += "<CONTAINER><NAME>Line" + QByteArray::number(block / 50) + "</NAME><CODEBLOCK><NAME>Block" +
                QByteArray::number(block) + "</NAME><INPUTS>";
        for (int j = 0; j < 8 && id < kPins; ++j, ++id) {
            const QByteArray name = (second && id % 100 == 50 ? "Renamed" : "Pin") + QByteArray::number(id);
            text += "<VARIABLE><NAME>" + name + "</NAME><ID>" + QByteArray::number(id) + "</ID><ALIAS>" +
                    QByteArray::number(random.generate(), 36) + "</ALIAS><UNITS><VALUE>mm/s</VALUE></UNITS>" +
                    "</VARIABLE>";
        }
        text += "</INPUTS></CODEBLOCK></CONTAINER>";
    }
    return text + "</CONTAINER><MENU><ITEM>x</ITEM></MENU></KVBv1>";
}

// Every hundredth value differs in the second application.
QByteArray Setups(bool second)
{
    QRandomGenerator random(3);
    QByteArray text = "<SETUPS><SYSTEM><USERS><USER>op</USER></USERS></SYSTEM>";
    for (int s = 0; s < kSetups; ++s) {
        text += "<SETUP><NAME>DataSet" + QByteArray::number(s + 1) + "</NAME><INPUTS>";
        for (int e = 0; e < kEntries; ++e) {
            const double value = random.generateDouble() * 1000 + (second && e % 100 == 7 ? 1 : 0);
            text += "<ENTRY ID=\"" + QByteArray::number(e * 5) + "\" VALUE=\"" +
                    QByteArray::number(value, 'g', 12) + "\"/>";
        }
        text += "</INPUTS></SETUP>";
    }
    return text + "</SETUPS>";
}

struct Fixture
{
    Fixture()
    {
        for (int i = 0; i < 2; ++i) {
            paths[i] = dir.filePath(i == 0 ? u"a.zlk"_qs : u"b.zlk"_qs);
            const QByteArray app = AppDocument(i == 1);
            const QByteArray setups = Setups(i == 1);
            CGAppContainer writer;
            if (!writer.Create(paths[i]) || !writer.WritePlainSection(u"id", kId.toUtf8()) ||
                !writer.WritePackedSection(u"info", "<INFO><APPVERSION>2</APPVERSION></INFO>", kId, true) ||
                !writer.WritePackedSection(u"setup", setups, kId, true) ||
                !writer.WritePackedSection(u"app", app, kId, true) || !writer.Close())
                std::abort();
            std::printf("%c: %lld bytes of app text, %lld of setups, %d setups of %d entries, %d pins\n",
                        'A' + i, static_cast<long long>(app.size()), static_cast<long long>(setups.size()),
                        kSetups, kEntries, kPins);
        }
    }

    QTemporaryDir dir;
    QString paths[2];
};

Fixture& Data()
{
    static Fixture fixture;
    return fixture;
}

// Every section of both files decoded to text, nothing more.
void BM_DecodeBoth(benchmark::State& state)
{
    Fixture& data = Data();
    for (auto _ : state) {
        for (const QString& path : data.paths) {
            CGAppContainer container;
            if (!container.Open(path))
                state.SkipWithError("open failed");
            container.SetPassPhrase(*container.GetSectionText(u"id"));
            for (const auto& section : container.Sections())
                benchmark::DoNotOptimize(container.GetSectionText(section->Name()));
        }
    }
}

// The whole comparison: both files read (decoded, parsed, setups and block trees built) and compared; with
// pair, the two read at once as tovictl and the window read them.
void ReadAndCompare(benchmark::State& state, bool pair)
{
    Fixture& data = Data();
    size_t differences = 0;
    for (auto _ : state) {
        CAppReading a, b;
        if (pair) {
            CAppReading::ReadPair(a, data.paths[0], b, data.paths[1]);
        } else {
            a.Read(data.paths[0]);
            b.Read(data.paths[1]);
        }
        const CAppComparison::Result result = CAppComparison::Compare(a, b);
        differences = result.differences.size();
        if (result.trouble)
            state.SkipWithError("trouble");
    }
    state.counters["differences"] = double(differences);
}

void BM_ReadAndCompare(benchmark::State& state)
{
    ReadAndCompare(state, true);
}

void BM_ReadAndCompareOneThread(benchmark::State& state)
{
    ReadAndCompare(state, false);
}

// Both files read into their models, nothing compared.
void BM_ReadOneThread(benchmark::State& state)
{
    Fixture& data = Data();
    for (auto _ : state) {
        CAppReading a, b;
        a.Read(data.paths[0]);
        b.Read(data.paths[1]);
    }
}

// The comparison of two readings alone.
void BM_CompareOnly(benchmark::State& state)
{
    Fixture& data = Data();
    CAppReading a, b;
    a.Read(data.paths[0]);
    b.Read(data.paths[1]);
    for (auto _ : state)
        benchmark::DoNotOptimize(CAppComparison::Compare(a, b));
}

// The result window's tree with every item (the equal ones too, 210,000 rows), rebuilt as a keystroke in the
// pin filter rebuilds it.
void BM_WindowTreeFilter(benchmark::State& state)
{
    Fixture& data = Data();
    CAppReading a, b;
    CAppReading::ReadPair(a, data.paths[0], b, data.paths[1]);
    CCompareOptions options;
    options.withSame = true;
    CCompareTreeModel model;
    model.SetOnlyDifferences(false);
    model.SetResult(std::make_shared<const CAppComparison::Result>(CAppComparison::Compare(a, b, options)));
    int keystroke = 0;
    for (auto _ : state)
        model.SetPinFilter(++keystroke % 2 ? u"Pin1"_qs : u"Pin"_qs);
    state.counters["items"] = double(model.Result()->differences.size());
}

BENCHMARK(BM_DecodeBoth)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadAndCompare)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadAndCompareOneThread)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadOneThread)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CompareOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WindowTreeFilter)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    // As in bench_xml: glibc would hand the documents' megabytes back after every iteration and fault them
    // in again on the next.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    Data();
    return RatioMain(argc, argv,
                     {{"BM_ReadAndCompare/min_time:2.000", "BM_DecodeBoth/min_time:2.000",
                       "read both at once and compare / decode both"},
                      {"BM_ReadAndCompareOneThread/min_time:2.000", "BM_DecodeBoth/min_time:2.000",
                       "read one after the other and compare / decode both"},
                      {"BM_ReadOneThread/min_time:2.000", "BM_DecodeBoth/min_time:2.000",
                       "read one after the other / decode both"},
                      {"BM_CompareOnly/min_time:2.000", "BM_DecodeBoth/min_time:2.000",
                       "compare the readings / decode both"}});
}
