// bench_appfile: decoding a 5 MiB packed and enciphered section through GetSectionText beside the
// same work done by raw OpenSSL EVP and lzo1x_decompress_safe calls, and opening and listing 1,000
// small application files as the browser does for one folder.

#include "BenchRatios.h"
#include "apps/AppCipher.h"
#include "apps/AppText.h"
#include "apps/CGAppContainer.h"
#include "apps/CGAppFile.h"

#include <QDir>
#include <QTemporaryDir>
#include <lzo/lzo1x.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>

namespace {

constexpr qsizetype kTextSize = qsizetype(5) << 20;
constexpr int kFiles = 1000;
const QString kId = QStringLiteral("BenchApp-0001");

// App-like XML text: blocks of pins with varying names and numbers, the way apps compress.
QByteArray AppText5MiB()
{
    QByteArray text = "<KVBv1><VERSION>4.1</VERSION><CONTAINER><NAME>Main</NAME>";
    for (int i = 0; text.size() < kTextSize - 200; ++i) {
        text += "<CODEBLOCK><NAME>Block" + QByteArray::number(i) + "</NAME><INPUTS>";
        for (int j = 0; j < 4; ++j)
            text += "<VARIABLE NAME=\"Pin" + QByteArray::number(j) + "\" ID=\"" +
                    QByteArray::number(i * 4 + j) +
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
        QFile file(bigPath);
        file.open(QIODevice::ReadOnly);
        file.seek(app->Offset());
        sectionData = file.read(app->Length());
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
    QByteArray sectionData;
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

// The same deciphering and unpacking done with the libraries directly, on the section in memory.
void BM_RawEvpLzo(benchmark::State& state)
{
    Fixture& data = Data();
    lzo_init();
    for (auto _ : state) {
        const auto* in = reinterpret_cast<const unsigned char*>(data.sectionData.constData());
        const int cipherLength = int(data.sectionData.size() - AppCipher::kHeaderSize);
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

BENCHMARK(BM_GetSectionText)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RawEvpLzo)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Utf8ToUtf16)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_OpenAndList1000Files)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Names carry their arguments ("BM_X/min_time:1.000"): match on the name before them.
    const auto time = [&](const std::string& name) {
        for (const auto& [full, value] : reporter.times) {
            if (full == name || full.rfind(name + "/", 0) == 0)
                return value;
        }
        return 0.0;
    };
    const double ours = time("BM_GetSectionText");
    const double raw = time("BM_RawEvpLzo");
    const double convert = time("BM_Utf8ToUtf16");
    const double list = time("BM_OpenAndList1000Files");
    std::printf("\nRatios (same run):\n");
    if (ours > 0 && raw > 0 && convert > 0) {
        std::printf("  %-60s %.2f\n", "raw speed share, conversion counted apart: raw / (ours - conversion)",
                    raw / (ours - convert));
        std::printf("  %-60s %.2f\n", "raw speed share, conversion on both sides: (raw + conversion) / ours",
                    (raw + convert) / ours);
    }
    if (list > 0) {
        // Times are reported in the benchmark's unit (ms) per iteration of 1,000 files.
        std::printf("  %-60s %.1f us\n", "open and list one small application file", list * 1000.0 / kFiles);
    }
    benchmark::Shutdown();
    return 0;
}
