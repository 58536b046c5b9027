// bench_install: building the file sent to a machine for a 5 MiB application with 16 setups of
// 10,000 entries, with the pins report against the machine's old app of 50,000 pins, beside the raw
// decode and encode of the same sections (read, decipher, unpack; pack, encipher, write).

#include "apps/AppCipher.h"
#include "apps/AppPacker.h"
#include "apps/CGAppContainer.h"
#include "apps/CInstallFileBuilder.h"
#include "platform/CTextLogSink.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <malloc.h>

#include "BenchRatios.h"

namespace {

const QString kId = QStringLiteral("BenchApp-0001");
constexpr int kSetups = 16;
constexpr int kEntries = 10000;
constexpr int kOldPins = 50000;
constexpr qsizetype kAppSize = qsizetype(5) << 20;

QByteArray Variable(int id, QRandomGenerator& random)
{
    return "<VARIABLE><NAME>Pin" + QByteArray::number(id) + "</NAME><ID>" + QByteArray::number(id) +
           "</ID><ALIAS>" + QByteArray::number(random.generate(), 36) +
           "</ALIAS><UNITS><VALUE>mm/s</VALUE></UNITS>" + "</VARIABLE>";
}

// An app document of blocks of 8 pins, from pin `first` on, up to `size` bytes (or `pins` pins).
QByteArray AppDocument(int first, int pins, qsizetype size)
{
    QRandomGenerator random(7);
    QByteArray text = "<KVBv1><VERSION>4.1</VERSION><CONTAINER><NAME>Main</NAME>";
    int id = first;
    for (int block = 0; (pins > 0 ? id < first + pins : text.size() < size - 4096); ++block) {
        text += "<CODEBLOCK><NAME>Block" + QByteArray::number(block) + "</NAME><INPUTS>";
        for (int j = 0; j < 8; ++j)
            text += Variable(id++, random);
        text += "</INPUTS></CODEBLOCK>";
    }
    text += "</CONTAINER><MENU><ITEM>x</ITEM></MENU></KVBv1>";
    if (pins == 0 && text.size() < size)
        text.insert(text.size() - 8, QByteArray(size - text.size(), ' '));
    return text;
}

QByteArray Setups(int count, int entries, int firstId, int firstNumber = 1)
{
    QRandomGenerator random(3);
    QByteArray text = "<SETUPS>";
    for (int s = 0; s < count; ++s) {
        text += "<SETUP><NAME>DataSet" + QByteArray::number(s + firstNumber) + "</NAME><INPUTS>";
        for (int e = 0; e < entries; ++e)
            text += "<ENTRY ID=\"" + QByteArray::number(firstId + e) + "\" VALUE=\"" +
                    QByteArray::number(random.generateDouble() * 1000, 'g', 12) + "\"/>";
        text += "</INPUTS></SETUP>";
    }
    return text + "<SYSTEM><USERS><USER>op</USER></USERS></SYSTEM></SETUPS>";
}

struct Fixture
{
    Fixture()
    {
        newPath = dir.filePath(u"new.zlk"_qs);
        oldPath = dir.filePath(u"old.zlk"_qs);
        outPath = dir.filePath(u"out.zlk"_qs);
        // The new app holds pins 25,000 to ~75,000: half the old pins are gone, half are new.
        const QByteArray app = AppDocument(25000, 0, kAppSize);
        sections = {{"info", "<INFO><APPVERSION>2</APPVERSION></INFO>"},
                    {"setup", Setups(kSetups, kEntries, 20000)},
                    {"app", app}};
        CGAppContainer writer;
        if (!writer.Create(newPath) || !writer.WritePlainSection(u"id", kId.toUtf8()))
            std::abort();
        for (const auto& [name, text] : sections)
            if (!writer.WritePackedSection(QString::fromLatin1(name), text, kId, true))
                std::abort();
        writer.Close();
        CGAppContainer old;
        if (!old.Create(oldPath) || !old.WritePlainSection(u"id", kId.toUtf8()) ||
            !old.WritePackedSection(u"setup", Setups(1, kEntries, 15000, 2), kId, true) ||
            !old.WritePackedSection(u"app", AppDocument(0, kOldPins, 0), kId, true) || !old.Close())
            std::abort();
        std::printf("new app: %lld bytes of app text, %d setups of %d entries; old app: %d pins\n",
                    static_cast<long long>(app.size()), kSetups, kEntries, kOldPins);
    }

    QTemporaryDir dir;
    QString newPath, oldPath, outPath;
    std::vector<std::pair<const char*, QByteArray>> sections;
};

Fixture& Data()
{
    static Fixture fixture;
    return fixture;
}

void Build(benchmark::State& state, bool withCurrent)
{
    Fixture& data = Data();
    CTextLogSink log;
    CInstallFileBuilder builder;
    builder.SetDatasetName(u"DataSet2"_qs);
    builder.SetReport(CInstallReport(&log));
    for (auto _ : state) {
        log.Clear();
        if (!builder.BuildInstallFile(data.outPath, data.newPath, withCurrent ? data.oldPath : QString()))
            state.SkipWithError("build failed");
    }
    state.counters["report_lines"] = double(log.Lines().size());
}

void BM_BuildInstallFile(benchmark::State& state)
{
    Build(state, false);
}

void BM_BuildWithPinsReport(benchmark::State& state)
{
    Build(state, true);
}

// The byte layers alone over the same sections: each read, deciphered and unpacked, then packed,
// enciphered and written again.
void BM_RawDecodeEncode(benchmark::State& state)
{
    Fixture& data = Data();
    const CAppKeys::Key key = CAppKeys::Defaults().SectionKey(kId);
    for (auto _ : state) {
        QFile in(data.newPath);
        QFile out(data.outPath);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            state.SkipWithError("open failed");
        const QByteArray file = in.readAll();
        qsizetype at = 7 + 4 + 3 + 4 + kId.size(); // past the tag and the plain "id" section
        out.write(file.left(at));
        while (at + 8 < file.size()) {
            const quint32 nameLength = qFromBigEndian<quint32>(file.constData() + at);
            const QByteArray name = file.mid(at + 4, nameLength);
            const quint32 length = qFromBigEndian<quint32>(file.constData() + at + 4 + nameLength);
            QByteArray section = file.mid(at + 8 + nameLength, length);
            at += 8 + nameLength + length;
            AppCipher::DecipherInPlace(key, section.data(), section.size());
            QByteArray unpacked, packed, enciphered;
            AppPacker::Unpack(QByteArrayView(section).sliced(AppCipher::kHeaderSize), unpacked);
            AppPacker::Pack(unpacked, packed);
            AppCipher::Encipher(key, packed, enciphered);
            char header[4];
            qToBigEndian<quint32>(nameLength, header);
            out.write(header, 4);
            out.write(name);
            qToBigEndian<quint32>(quint32(enciphered.size()), header);
            out.write(header, 4);
            out.write(enciphered);
        }
    }
}

BENCHMARK(BM_BuildInstallFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BuildWithPinsReport)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RawDecodeEncode)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    // As in bench_xml: glibc would hand the documents' megabytes back after every iteration and fault
    // them in again on the next, which on this machine costs more than the work measured.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    Data();
    return RatioMain(argc, argv,
                     {{"BM_BuildInstallFile/min_time:2.000", "BM_RawDecodeEncode/min_time:2.000",
                       "build / raw decode+encode"},
                      {"BM_BuildWithPinsReport/min_time:2.000", "BM_RawDecodeEncode/min_time:2.000",
                       "build with pins report / raw decode+encode"}});
}
