// Writes the seed corpus of fuzz_appfile with the container writer: a file of every form and
// section kind. Usage: make_appfile_corpus FOLDER

#include "apps/AppCipher.h"
#include "apps/CGAppContainer.h"

#include <QDir>
#include <QFile>
#include <cstdio>

namespace {

// Info section text, written into each of the three containers below.
const QByteArray kInfo = "<INFO><APPVERSION>1.0.3</APPVERSION><DATETIME>2024/05/01 10:00:00</DATETIME>"
                         "<VZELKOR>4v2</VZELKOR></INFO>";
// Two setups, one named by a NAME attribute and one by a NAME child element, with attribute-only
// and extra-attribute entries, a large exponent value, and a SYSTEM block.
const QByteArray kSetup = "<SETUPS><SETUP NAME=\"DataSet1\"><INPUTS><ENTRY ID=\"1\" VALUE=\"0.5\"/>"
                          "<ENTRY ID=\"2\" AI=\"1\" DB=\"1:2\" VALUE=\"3\"/></INPUTS></SETUP>"
                          "<SETUP><NAME>Night</NAME><INPUTS><ENTRY ID=\"1\" VALUE=\"1e20\"/></INPUTS></SETUP>"
                          "<SYSTEM><FTP/><DATETIME><DST/></DATETIME></SYSTEM></SETUPS>";
// A block tree with a nested CONTAINER, a code block with two input variables (one with a
// dimension and a child element), and an outputs list with units.
const QByteArray kApp = "<KVBv1><VERSION>2.0</VERSION><CONTAINER><NAME>Main</NAME>"
                        "<CONTAINER><NAME>Line1</NAME><CODEBLOCK><NAME>Motor</NAME><INPUTS>"
                        "<VARIABLE NAME=\"Speed\" ID=\"1\" FORMAT=\"double\"/>"
                        "<VARIABLE NAME=\"Mode\" ID=\"2\" FORMAT=\"int\" DIM=\"4\"><IPADDRESS/></VARIABLE>"
                        "</INPUTS></CODEBLOCK></CONTAINER>"
                        "<OUTPUTS><VARIABLE NAME=\"Lamp\" ID=\"3\"><UNITS><VALUE>%</VALUE></UNITS></VARIABLE>"
                        "</OUTPUTS></CONTAINER></KVBv1>";

// Writes a plain id section, then info, setup and app either plain or packed with the passphrase
// and compress flag. Each write runs only while all earlier ones succeeded. Close is evaluated
// before ok, so it runs even after a failed write.
bool WriteContainer(const QString& path, bool plain, bool compress)
{
    CGAppContainer writer;
    bool ok = writer.Create(path) && writer.WritePlainSection(u"id", "FuzzApp");
    for (const auto& [name, text] : {std::pair{u"info", kInfo}, {u"setup", kSetup}, {u"app", kApp}}) {
        ok = ok && (plain ? writer.WritePlainSection(name, text)
                          : writer.WritePackedSection(name, text, u"FuzzApp", compress));
    }
    return writer.Close() && ok;
}

// True only when the file opened and every byte was written.
bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_appfile_corpus FOLDER\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    // Exits with 2 for a wrong argument count and 1 when the folder cannot be made.
    if (!QDir().mkpath(dir.path()))
        return 1;
    // Two sections of one name, the second running past the end of the file.
    const QByteArray duplicate = QByteArray("<abzlk>") + QByteArray::fromHex("00000005") + "info" + '\0' +
                                 QByteArray::fromHex("00000007") + "<INFO/>" +
                                 QByteArray::fromHex("00000005") + "info" + '\0' +
                                 QByteArray::fromHex("00001000") + "<INFO/>";
    QByteArray whole;
    // The && chain stops at the first failure and leaves later seeds unwritten. The last seed is
    // the bare app text enciphered with the default file key, written without any container
    // framing.
    const bool ok = WriteContainer(dir.filePath(u"plain.zlk"_qs), true, false) &&
                    WriteContainer(dir.filePath(u"packed.zlk"_qs), false, true) &&
                    WriteContainer(dir.filePath(u"enciphered.zlk"_qs), false, false) &&
                    WriteBytes(dir.filePath(u"plain-app.zlk"_qs), kApp) &&
                    WriteBytes(dir.filePath(u"linefeed.zlk"_qs), "\n<abzlk>") &&
                    WriteBytes(dir.filePath(u"duplicate-past-end.zlk"_qs), duplicate) &&
                    AppCipher::Encipher(CAppKeys::Defaults().FileKey(), kApp, whole) &&
                    WriteBytes(dir.filePath(u"whole-file.zlk"_qs), whole);
    return ok ? 0 : 1;
}
