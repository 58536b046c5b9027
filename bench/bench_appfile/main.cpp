// bench_appfile: decoding a 5 MiB packed and enciphered section through GetSectionText beside the
// same work done by raw OpenSSL EVP and lzo1x_decompress_safe calls, opening and listing 1,000
// small application files as the browser does for one folder, and finding and decoding every
// section of files of up to 4,096 sections.

#include "apps/AppCipher.h"
#include "apps/AppText.h"
#include "apps/CGAppContainer.h"
#include "apps/CGAppFile.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <lzo/lzo1x.h>
#include <openssl/evp.h>

#include <benchmark/benchmark.h>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>

namespace {

constexpr qsizetype kTextSize = qsizetype(5) << 20;
constexpr int kFiles = 1000;
const QString kId = QStringLiteral("BenchApp-0001");

// App-like XML text: blocks of pins with varying names and numbers, the way apps compress.
QByteArray AppText5MiB()
{
    QRandomGenerator random(42); // names and values vary as in real apps, so the text packs about 4:1
    QByteArray text = "<KVBv1><VERSION>4.1</VERSION><CONTAINER><NAME>Main</NAME>";
    for (int i = 0; text.size() < kTextSize - 200; ++i) {
        text += "<CODEBLOCK><NAME>Block" + QByteArray::number(i) + "</NAME><INPUTS>";
        for (int j = 0; j < 4; ++j)
            text += "<VARIABLE NAME=\"Pin" + QByteArray::number(j) + "\" ID=\"" +
                    QByteArray::number(i * 4 + j) + "\" ALIAS=\"" +
                    QByteArray::number(random.generate(), 36) + "\" DEFAULT=\"" +
                    QByteArray::number(random.generateDouble() * 1000, 'g', 9) +
                    "\" FORMAT=\"double\"><UNITS><VALUE>mm/s</VALUE></UNITS></VARIABLE>";
        text += "</INPUTS></CODEBLOCK>";
    }
    text += "</CONTAINER></KVBv1>";
    text.resize(kTextSize, ' ');
    return text;
}

struct Fixture
{
    Fixture()
    {
        text = AppText5MiB();
        bigPath = dir.filePath(u"big.zlk"_qs);
        CGAppContainer writer;
        if (!writer.Create(bigPath) || !writer.WritePlainSection(u"id", kId.toUtf8()) ||
            !writer.WritePackedSection(u"app", text, kId, true) || !writer.Close())
            std::abort();
        CGAppContainer reader;
        reader.Open(bigPath);
        const CGAppSection* app = reader.FindSection(u"app");
        sectionOffset = app->Offset();
        sectionLength = app->Length();
        std::printf("5 MiB of app text packed and enciphered into a section of %lld bytes\n",
                    static_cast<long long>(sectionLength));
        key = CAppKeys::Defaults().SectionKey(kId);

        // 1,000 small application files, as one folder of a plant's apps.
        smallDir = dir.filePath(u"apps"_qs);
        QDir().mkpath(smallDir);
        for (int i = 0; i < kFiles; ++i) {
            const QString id = u"App-%1"_qs.arg(i, 4, 10, QChar(u'0'));
            CGAppContainer small;
            const QByteArray info =
                "<INFO><APPVERSION>1." + QByteArray::number(i) +
                "</APPVERSION><DATETIME>2024/05/01 10:00:00</DATETIME><VZELKOR>4v2</VZELKOR></INFO>";
            const QByteArray setup =
                "<SETUPS><SETUP NAME=\"Day\"><INPUTS><ENTRY ID=\"1\" VALUE=\"2\"/></INPUTS></SETUP>"
                "<SETUP NAME=\"Night\"/></SETUPS>";
            if (!small.Create(QDir(smallDir).filePath(id + u".zlk"_qs)) ||
                !small.WritePlainSection(u"id", id.toUtf8()) ||
                !small.WritePackedSection(u"info", info, id, true) ||
                !small.WritePackedSection(u"setup", setup, id, true) ||
                !small.WritePackedSection(u"app", QByteArray(20000, 'x'), id, true) || !small.Close())
                std::abort();
        }
    }

    QTemporaryDir dir;
    QByteArray text;
    QString bigPath;
    qint64 sectionOffset = 0;
    qint64 sectionLength = 0;
    CAppKeys::Key key;
    QString smallDir;
};

Fixture& Data()
{
    static Fixture fixture;
    return fixture;
}

void BM_GetSectionText(benchmark::State& state)
{
    Fixture& data = Data();
    for (auto _ : state) {
        CGAppContainer container;
        container.Open(data.bigPath);
        container.SetPassPhrase(kId);
        const std::optional<QString> text = container.GetSectionText(u"app");
        if (!text || text->size() != kTextSize)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(state.iterations() * kTextSize);
}

// The same work done by hand: read the section with pread, decipher it with EVP and unpack it with
// lzo1x_decompress_safe.
void BM_RawEvpLzo(benchmark::State& state)
{
    Fixture& data = Data();
    lzo_init();
    const int fd = ::open(QFile::encodeName(data.bigPath).constData(), O_RDONLY);
    for (auto _ : state) {
        QByteArray section(data.sectionLength, Qt::Uninitialized);
        if (::pread(fd, section.data(), size_t(section.size()), data.sectionOffset) != section.size())
            state.SkipWithError("read failed");
        const auto* in = reinterpret_cast<const unsigned char*>(section.constData());
        const int cipherLength = int(section.size() - AppCipher::kHeaderSize);
        QByteArray plain(cipherLength, Qt::Uninitialized);
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        int written = 0;
        EVP_DecryptInit_ex(context, EVP_aes_256_cfb128(), nullptr, data.key.data(), in + 4);
        EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(plain.data()), &written,
                          in + AppCipher::kHeaderSize, cipherLength);
        EVP_CIPHER_CTX_free(context);
        uint32_t unpackedLength = 0;
        std::memcpy(&unpackedLength, plain.constData() + 4, 4); // little-endian host
        QByteArray unpacked(qsizetype(unpackedLength), Qt::Uninitialized);
        lzo_uint length = unpackedLength;
        lzo1x_decompress_safe(reinterpret_cast<const unsigned char*>(plain.constData()) + 8,
                              lzo_uint(cipherLength - 8), reinterpret_cast<unsigned char*>(unpacked.data()),
                              &length, nullptr);
        if (length != lzo_uint(kTextSize))
            state.SkipWithError("raw decode failed");
        benchmark::DoNotOptimize(unpacked.data());
    }
    ::close(fd);
    state.SetBytesProcessed(state.iterations() * kTextSize);
}

// The UTF-8 to UTF-16 conversion of the decoded text, counted apart from the byte layers.
void BM_Utf8ToUtf16(benchmark::State& state)
{
    Fixture& data = Data();
    for (auto _ : state) {
        QString text = AppText::Decode(data.text);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(state.iterations() * kTextSize);
}

// The browser's work for one folder: open each file, read its identifier, INFO and setup names.
void BM_OpenAndList1000Files(benchmark::State& state)
{
    Fixture& data = Data();
    const QStringList names = QDir(data.smallDir).entryList({u"*.zlk"_qs}, QDir::Files, QDir::Name);
    for (auto _ : state) {
        int listed = 0;
        for (const QString& name : names) {
            CGAppFile file(QDir(data.smallDir).filePath(name));
            if (file.OpenApp() && !file.InfoValue(u"APPVERSION").isEmpty() && file.SetupNames().size() == 2)
                ++listed;
            file.Close();
        }
        if (listed != kFiles)
            state.SkipWithError("a file did not list");
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

// A file of "id" and n small packed and enciphered sections of distinct names, made once.
QString ManySectionsFile(int n)
{
    static QTemporaryDir dir;
    static std::map<int, QString> paths;
    QString& path = paths[n];
    if (path.isEmpty()) {
        path = dir.filePath(u"many%1.zlk"_qs.arg(n));
        CGAppContainer writer;
        bool ok = writer.Create(path) && writer.WritePlainSection(u"id", kId.toUtf8());
        for (int i = 0; ok && i < n; ++i)
            ok = writer.WritePackedSection(u"part%1"_qs.arg(i), "<PART>" + QByteArray::number(i) + "</PART>",
                                           kId, true);
        if (!writer.Close() || !ok)
            std::abort();
    }
    return path;
}

// What "tovictl app show" and the install do with every section: open the file, then find and decode
// each section by its name. Linear in the number of sections (the index); a list searched per name
// made it quadratic.
void BM_ManySections(benchmark::State& state)
{
    const int n = int(state.range(0));
    const QString path = ManySectionsFile(n);
    for (auto _ : state) {
        CGAppContainer container;
        container.Open(path);
        container.SetPassPhrase(kId);
        int decoded = 0;
        for (const auto& section : container.Sections())
            decoded += container.FindSection(section->Name()) == section.get() &&
                       container.GetSectionText(section->Name()).has_value();
        if (decoded != n + 1) // and "id"
            state.SkipWithError("a section did not decode");
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}

BENCHMARK(BM_GetSectionText)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RawEvpLzo)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Utf8ToUtf16)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_OpenAndList1000Files)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ManySections)
    ->Arg(64)
    ->Arg(256)
    ->Arg(1024)
    ->Arg(CGAppContainer::kMaxSections - 1) // and "id": the most a file may have
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// Keeps each benchmark's real and CPU time per iteration (in its unit, ms here). The machine is shared,
// so the CPU-time ratios are the steadier ones.
class TimesReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                const std::string name = run.benchmark_name().substr(0, run.benchmark_name().find('/'));
                times[name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::pair<double, double>> times;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios (same run):               real time   CPU time\n");
    const auto& t = reporter.times;
    if (t.count("BM_GetSectionText") && t.count("BM_RawEvpLzo") && t.count("BM_Utf8ToUtf16")) {
        const auto ours = t.at("BM_GetSectionText");
        const auto raw = t.at("BM_RawEvpLzo");
        const auto convert = t.at("BM_Utf8ToUtf16");
        std::printf("  raw / (ours - conversion)       %9.2f %10.2f\n",
                    raw.first / (ours.first - convert.first), raw.second / (ours.second - convert.second));
        std::printf("  (raw + conversion) / ours       %9.2f %10.2f\n",
                    (raw.first + convert.first) / ours.first, (raw.second + convert.second) / ours.second);
    }
    if (t.count("BM_OpenAndList1000Files")) {
        const auto list = t.at("BM_OpenAndList1000Files");
        std::printf("  one small file opened and listed %8.1f us %7.1f us\n", list.first * 1000.0 / kFiles,
                    list.second * 1000.0 / kFiles);
    }
    benchmark::Shutdown();
    return 0;
}
