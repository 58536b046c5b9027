// Parsing an application-like document of about 5 MB with CGXml, pugixml and QDomDocument side by
// side, and writing it back with CGXmlWriter.

#include "BenchRatios.h"
#include "base/CGTextStore.h"
#include "base/CGXml.h"
#include "base/CGXmlWriter.h"
#include "base/TextCodec.h"

#include <QDomDocument>
#include <QRandomGenerator>
#include <malloc.h>
#include <pugixml.hpp>

namespace {

// Nested CONTAINER, CODEBLOCK and VARIABLE elements with leaf children and attributes.
const QByteArray& Document()
{
    static const QByteArray bytes = [] {
        QRandomGenerator random(42);
        QByteArray out;
        out.reserve(5600000);
        out += "<APPLICATION Name=\"Line 4 packer\" Version=\"3v2r1\">\r\n";
        int id = 0;
        while (out.size() < 5000000) {
            out += " <CONTAINER Name=\"Station " + QByteArray::number(id) + "\" Kind=\"machine\">\r\n";
            for (int b = 0; b < 6; ++b) {
                out += "  <CODEBLOCK Id=\"" + QByteArray::number(++id) + "\" Type=\"logic\">\r\n";
                out += "   <NAME>Block_" + QByteArray::number(id) + "</NAME>\r\n";
                out += "   <COMMENT>Controls motor &amp; valve group " + QByteArray::number(b) +
                       " &lt;auto&gt;</COMMENT>\r\n";
                for (int v = 0; v < 8; ++v) {
                    out += "   <VARIABLE Name=\"var" + QByteArray::number(v) + "\" Type=\"INT\">\r\n";
                    out += "    <VALUE>" + QByteArray::number(random.bounded(100000)) + "</VALUE>\r\n";
                    out += "    <MIN>0</MIN>\r\n    <MAX>65535</MAX>\r\n";
                    out += "    <UNIT>mm/s</UNIT>\r\n    <RETAIN/>\r\n";
                    out += "   </VARIABLE>\r\n";
                }
                out += "  </CODEBLOCK>\r\n";
            }
            out += " </CONTAINER>\r\n";
        }
        out += "</APPLICATION>";
        return out;
    }();
    return bytes;
}

void BM_CGXml_Parse(benchmark::State& state)
{
    const QByteArray& bytes = Document();
    for (auto _ : state) {
        CGXml doc;
        QString error;
        const int result = doc.ParseText(u"app", FromUtf8(bytes), error, 256, u"APPLICATION");
        if (result != XmlOk)
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(doc.GetRoot());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_CGXml_Parse)->Unit(benchmark::kMillisecond);

void BM_Pugixml_Parse(benchmark::State& state)
{
    const QByteArray& bytes = Document();
    for (auto _ : state) {
        pugi::xml_document doc;
        const pugi::xml_parse_result result = doc.load_buffer(bytes.constData(), size_t(bytes.size()));
        if (!result)
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(doc.first_child());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_Pugixml_Parse)->Unit(benchmark::kMillisecond);

void BM_QDomDocument_Parse(benchmark::State& state)
{
    const QByteArray& bytes = Document();
    for (auto _ : state) {
        QDomDocument doc;
        if (!doc.setContent(bytes))
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(doc.documentElement());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_QDomDocument_Parse)->Unit(benchmark::kMillisecond);

void BM_CGXmlWriter_Write(benchmark::State& state)
{
    CGXml doc;
    QString error;
    doc.ParseText(u"app", FromUtf8(Document()), error, 256);
    qsizetype written = 0;
    for (auto _ : state) {
        CGTextStore store;
        {
            CGXmlWriter writer(store, false);
            doc.Write(writer);
        }
        written = store.GetLength();
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(state.iterations() * written);
}
BENCHMARK(BM_CGXmlWriter_Write)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Keep freed memory in the process. By default glibc gives a large free block back to the system
    // (trim, and every allocation above 128 KiB is its own mapping), so each iteration would fault its
    // megabytes in afresh: on these machines that costs more than the parsing and would make both
    // parsers look alike. With the thresholds raised, the benchmark measures parsing.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    return RatioMain(argc, argv,
                     {{"BM_CGXml_Parse", "BM_Pugixml_Parse", "CGXml / pugixml (target <= 1.5)"},
                      {"BM_QDomDocument_Parse", "BM_CGXml_Parse", "QDomDocument / CGXml (target >= 5)"}});
}
