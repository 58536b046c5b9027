// Uploads and downloads through the session's generic machinery, driven by small test jobs.

#include "SessionFixture.h"
#include "TestHelpers.h"
#include "TestPrinters.h"

#include "session/CSessionJob.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// Uploads a file (or bytes from memory) after the login.
class UploadJob : public CSessionJob
{
public:
    // Keeps both the path and the in-memory bytes, and fromImage decides which one OnStep sends,
    // so one job type covers both upload routes.
    UploadJob(QString path, QByteArray image, bool fromImage)
        : path(std::move(path)), image(std::move(image)), fromImage(fromImage)
    {
    }

    // The upload starts on the login reply, and Wait keeps the session waiting for the device's
    // upload reply. That reply ends the job as Done with the status "Uploaded". If BeginUploadFile
    // refuses the path, the job ends at once with Abandon.
    Answer OnStep(CSocketTovi& session, SessionStep step) override
    {
        if (step == SessionStep::LoginReply) {
            if (fromImage)
                session.BeginUploadImage(image, UploadKind::Update);
            else if (!session.BeginUploadFile(path, UploadKind::Update))
                return Abandon;
            return Wait;
        }
        if (step == SessionStep::UploadReply) {
            session.SetStatus(u"Uploaded"_s);
            return Done;
        }
        // Any step other than these two, including a fault the session reports, ends the job.
        return Abandon;
    }

private:
    QString path;
    QByteArray image;
    // True sends image through BeginUploadImage and never touches path; false reads the file at
    // path.
    bool fromImage;
};

// Fetches a file into the output path after the login.
class DownloadJob : public CSessionJob
{
public:
    explicit DownloadJob(QString path) : path(std::move(path)) {}

    // Requests the file after the login and reports "Backup Complete." on the file reply. Any
    // other step abandons the job.
    Answer OnStep(CSocketTovi& session, SessionStep step) override
    {
        if (step == SessionStep::LoginReply) {
            // The path array is built with an explicit size of 16, so its terminating NUL is part
            // of the payload; DownloadTest checks this exact 16-byte payload in the third request.
            session.BeginDownload(27, QByteArray("target/zlrt.zlk", 16), path);
            return Wait;
        }
        if (step == SessionStep::FileReply) {
            session.SetStatus(u"Backup Complete."_s);
            return Done;
        }
        return Abandon;
    }

private:
    QString path;
};

// Each byte depends on its position, so a chunk that is dropped, repeated or out of order makes
// the joined upload differ from the source. The i / 251 term shifts the values once every 251
// bytes, so the sequence does not simply repeat every 256 bytes as i * 7 alone would.
QByteArray Pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + i / 251);
    return bytes;
}

class TransferTest : public SessionFixture
{
protected:
    // The job is wrapped in a shared_ptr so that the configure lambda can be copied while it holds
    // a move-only owner. The lambda moves the job out on its first call; the single-device tests
    // rely on there being exactly one session.
    bool RunJob(std::unique_ptr<CSessionJob> job)
    {
        auto shared = std::make_shared<std::unique_ptr<CSessionJob>>(std::move(job));
        return Run(SessionOperation::Firmware, u"pw"_s,
                   [shared](CSocketTovi& session) { session.SetJob(std::move(*shared)); });
    }

    // Lists the sizes of the data chunks the device recorded, in arrival order, with the empty end
    // marker included as 0.
    QList<qsizetype> ChunkSizes(const CFakeDevice& device) const
    {
        QList<qsizetype> sizes;
        for (const QByteArray& chunk : device.uploaded)
            sizes.append(chunk.size());
        return sizes;
    }

    // A fresh temporary directory is made for each test and removed with the fixture, so input and
    // output files never carry over from one test to the next.
    QTemporaryDir dir;
};

struct UploadCase
{
    const char* name;
    int size;
    // 0 keeps the fake device's own info document. Any other value is written into that document
    // so that the session refreshes the record's board model from it.
    int boardModel;
    bool fromImage;
    // The expected payload size of each data chunk, in order, ending with the 0 of the end marker.
    QList<qsizetype> chunks;
};

// The chunk sizes of an upload of size bytes: whole chunks, the rest, then the empty end marker.
QList<qsizetype> Chunks(int size, int chunk)
{
    QList<qsizetype> sizes;
    // For example, Chunks(5000, 4000) appends 4000, then 1000; left then becomes -3000, the loop
    // stops, and the final 0 gives {4000, 1000, 0}. A size of 0 skips the loop and yields {0}.
    for (int left = size; left > 0; left -= chunk)
        sizes.append(qMin(left, chunk));
    sizes.append(0);
    return sizes;
}

class UploadTest : public TransferTest, public ::testing::WithParamInterface<UploadCase>
{
};

TEST_P(UploadTest, ChunksByBoardModelEndWithAnEmptyChunk)
{
    const UploadCase& c = GetParam();
    CFakeDevice& device = AddDevice();
    if (c.boardModel != 0) // the info reply refreshes the record, board model included
        device.document = QStringLiteral("<TOVI><MAC>m</MAC><K%1/></TOVI>").arg(c.boardModel).toUtf8();
    const QString path = dir.filePath(u"image.bin"_s);
    const QByteArray data = Pattern(c.size);
    WriteAll(path, data);

    EXPECT_TRUE(RunJob(std::make_unique<UploadJob>(path, data, c.fromImage)));

    EXPECT_EQ(Status(0), u"Uploaded"_s);
    EXPECT_EQ(records.back().boardModel, c.boardModel);
    EXPECT_EQ(ChunkSizes(device), c.chunks);
    EXPECT_EQ(device.uploaded.join(), data);
    // The third request is the begin upload (code 19). Its length field is checked separately from
    // its payload, unlike the data chunks below.
    ASSERT_GE(device.requests.size(), 3);
    const CFakeDevice::Request& begin = device.requests[2];
    EXPECT_EQ(begin.code, 19);
    EXPECT_EQ(begin.length, 15) << "UPDATE and its NUL";
    EXPECT_EQ(begin.payload, QByteArray("UPDATE", 7));
    for (const CFakeDevice::Request& request : device.requests) {
        if (request.code == 20) {
            // For data chunks (code 20) the length field must equal the payload size, and the
            // parameter must stay 0.
            EXPECT_EQ(request.length, request.payload.size()) << "the length field counts data bytes only";
            EXPECT_EQ(request.parameter, 0);
        }
    }
    // Sequence numbers run on through the chunks.
    for (qsizetype i = 1; i < device.requests.size(); ++i)
        EXPECT_EQ(device.requests[i].sequence, device.requests[i - 1].sequence + 1);
    // An empty file sends only the end marker, so there is no 00% line; the 100% line is expected
    // in every case.
    if (c.size > 0) {
        EXPECT_TRUE(history.contains(u"127.0.0.1 Sending 00%"_s));
    }
    EXPECT_TRUE(history.contains(u"127.0.0.1 Sending 100%"_s));
    // The row shows each percentage once, rising, however many chunks it takes.
    const QStringList sending = history.filter(u"Sending"_s);
    auto percent = [](const QString& line) { return line.section(u' ', 2).chopped(1).toInt(); };
    for (qsizetype i = 1; i < sending.size(); ++i)
        EXPECT_LT(percent(sending[i - 1]), percent(sending[i])) << sending[i].toStdString();
}

// The lambda names each instance after its case's name field, so failures show names such as
// ControllerRemainder.
INSTANTIATE_TEST_SUITE_P(
    Cases, UploadTest,
    ::testing::Values(UploadCase{"ControllerExactMultiple", 8000, 0, false, {4000, 4000, 0}},
                      UploadCase{"ControllerRemainder", 5000, 0, false, {4000, 1000, 0}},
                      UploadCase{"BoardK202", 2500, 202, false, {1024, 1024, 452, 0}},
                      UploadCase{"BoardImageExactMultiple", 2048, 101, true, {1024, 1024, 0}},
                      UploadCase{"EmptyFile", 0, 0, false, {0}},
                      // files read from disk in several blocks of chunks
                      UploadCase{"ControllerManyChunks", 300000, 0, false, Chunks(300000, 4000)},
                      UploadCase{"BoardK202ManyChunks", 300000, 202, false, Chunks(300000, 1024)},
                      UploadCase{"BoardImageManyChunks", 70000, 303, true, Chunks(70000, 1024)}),
    [](const ::testing::TestParamInfo<UploadCase>& info) { return std::string(info.param.name); });

// A 4000-byte file makes exactly one data chunk, which is request 3, right after the begin upload
// at index 2.
TEST_F(TransferTest, ChunkOf4000BytesIs4008BytesOnTheWire)
{
    CFakeDevice& device = AddDevice();
    const QString path = dir.filePath(u"a.bin"_s);
    WriteAll(path, Pattern(4000));
    RunJob(std::make_unique<UploadJob>(path, QByteArray(), false));
    ASSERT_GE(device.requests.size(), 4);
    EXPECT_EQ(device.requests[3].length, 4000);
    // The payload plus the 8 bytes added to it must come to 4008, while the length field counts
    // only the 4000 data bytes.
    EXPECT_EQ(device.requests[3].payload.size() + 8, 4008);
}

struct UploadFaultCase
{
    const char* name;
    // what the device answers the begin upload and the data chunks with
    std::function<QByteArray(const CFakeDevice::Request&)> chunkReply;
    const char* status;
    int progress;
};

class UploadFaultTest : public TransferTest, public ::testing::WithParamInterface<UploadFaultCase>
{
};

TEST_P(UploadFaultTest, UploadEndsWithTheFaultsText)
{
    const UploadFaultCase& c = GetParam();
    CFakeDevice& device = AddDevice();
    // Only the begin upload and the data chunks get the case's scripted reply; the login and the
    // other requests keep the device's standard answers.
    device.script = [&device, c](const CFakeDevice::Request& request) {
        if (request.code == 19 || request.code == 20)
            return c.chunkReply(request);
        return device.Standard(request);
    };
    const QString path = dir.filePath(u"f.bin"_s);
    WriteAll(path, Pattern(9000));

    RunJob(std::make_unique<UploadJob>(path, QByteArray(), false));
    EXPECT_EQ(Status(0), QString::fromUtf8(c.status));
    EXPECT_TRUE(runner.Rows()[0].failed);
    // The progress units the runner added for this machine must match the case's count, which
    // differs between the cases that stop mid-upload and the others.
    EXPECT_EQ(runner.UnitsAdded(), c.progress);
    // A failed upload may send its end marker once at most; sending none is also allowed.
    EXPECT_LE(device.uploaded.count(QByteArray()), 1) << "one end marker at most";
}

// Answers the end marker with the status, the begin upload and the data chunks with "next chunk". A
// session that kept sending end markers would meet silence after the 100th request and time out
// rather than run for ever.
std::function<QByteArray(const CFakeDevice::Request&)> EndMarkerAnswer(quint16 status)
{
    // Past sequence 100 the reply is empty, so the device goes silent. Up to then, an empty
    // code-20 request (the end marker) gets the chosen status, and the begin upload and data
    // chunks get 1, "next chunk".
    return [status](const CFakeDevice::Request& r) {
        if (r.sequence > 100)
            return QByteArray();
        return CFakeDevice::Header(r.sequence, 1, r.code == 20 && r.payload.isEmpty() ? status : 1, 0);
    };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UploadFaultTest,
    ::testing::Values(
        UploadFaultCase{
            "RefusedWithCode3",
            [](const CFakeDevice::Request& r) { return CFakeDevice::Header(r.sequence, 1, 0, 3); },
            "Incompatible target (FRAM mismatch)", 2},
        UploadFaultCase{
            "RefusedWithUnknownCode",
            [](const CFakeDevice::Request& r) { return CFakeDevice::Header(r.sequence, 1, 0, 77); },
            "Unknown error code : 77", 2},
        // silent after the first chunk: the timer is armed again for every chunk
        UploadFaultCase{"SilentMidUpload",
                        [](const CFakeDevice::Request& r) {
                            // Only the begin upload is answered. The first data chunk then meets
                            // silence, and the per-chunk timer ends the session in "Timeout".
                            return r.code == 19 ? CFakeDevice::Header(r.sequence, 1, 1, 0) : QByteArray();
                        },
                        "Timeout", 1},
        // the end marker is answered with something other than "complete"
        UploadFaultCase{"EndMarkerAnsweredWithNextChunk", EndMarkerAnswer(1), "Upload not confirmed", 2},
        UploadFaultCase{"EndMarkerAnsweredWithUnknownStatus", EndMarkerAnswer(7), "Upload not confirmed", 2},
        UploadFaultCase{"EndMarkerRefused", EndMarkerAnswer(0), "Tovi refused connection. Bad Password?", 2}),
    [](const ::testing::TestParamInfo<UploadFaultCase>& info) { return std::string(info.param.name); });

// The file changes while its upload runs (when the device has the first data chunk, after the
// session read the first block of chunks): the bytes sent are those of the file as the upload began,
// or the machine fails. Never a mix.
struct FileChangeCase
{
    const char* name;
    std::function<void(const QString& path)> change;
    // A non-null status means the machine must fail with that text and send no end marker.
    const char* status; // nullptr: the upload succeeds with the original bytes
};

class FileChangeTest : public TransferTest, public ::testing::WithParamInterface<FileChangeCase>
{
};

TEST_P(FileChangeTest, BytesSentAreThoseOfTheFileAsTheUploadBegan)
{
    const FileChangeCase& c = GetParam();
    CFakeDevice& device = AddDevice();
    const QString path = dir.filePath(u"f.bin"_s);
    const QByteArray original = Pattern(300000); // three blocks of chunks
    WriteAll(path, original);
    {
        // An older file, as firmware archives are: a rewrite now gets another modification time.
        QFile file(path);
        // ReadWrite opens the file without truncating it, so the bytes just written stay in place
        // while the modification time is set back.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    // Fires for the single request that arrives while uploaded holds exactly one chunk, so each
    // case changes the file once. The path is captured by value, and the case by reference to the
    // parameter, which outlives the run.
    device.script = [&device, &c, path](const CFakeDevice::Request& r) {
        if (r.code == 20 && device.uploaded.size() == 1)
            c.change(path);
        return device.Standard(r);
    };

    RunJob(std::make_unique<UploadJob>(path, QByteArray(), false));

    if (c.status) {
        EXPECT_EQ(Status(0), QString::fromUtf8(c.status));
        EXPECT_TRUE(runner.Rows()[0].failed);
        EXPECT_FALSE(device.uploaded.contains(QByteArray())) << "no end marker";
        // On failure, the bytes sent so far must be a prefix of the original file, never bytes of
        // the changed file.
        EXPECT_TRUE(original.startsWith(device.uploaded.join())) << "what was sent is the original's start";
    } else {
        EXPECT_EQ(Status(0), u"Uploaded"_s);
        EXPECT_EQ(device.uploaded.join(), original);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileChangeTest,
    ::testing::Values(FileChangeCase{"Grows",
                                     [](const QString& path) {
                                         QFile file(path);
                                         // Appends 5000 bytes, so the size grows past the size the
                                         // upload began with.
                                         if (file.open(QIODevice::Append))
                                             file.write(QByteArray(5000, 'n'));
                                     },
                                     "Local file changed during upload"},
                      FileChangeCase{"Shrinks", [](const QString& path) { QFile::resize(path, 100); },
                                     "Local file changed during upload"},
                      FileChangeCase{"RewrittenInPlace",
                                     [](const QString& path) {
                                         QFile file(path);
                                         // Overwrites every byte without changing the size; only
                                         // the contents and the modification time, set an hour
                                         // back above, give the change away.
                                         if (file.open(QIODevice::ReadWrite))
                                             file.write(QByteArray(300000, 'n'));
                                     },
                                     "Local file changed during upload"},
                      // the descriptor held since the begin still reads the file the upload began with
                      FileChangeCase{"ReplacedByRename",
                                     [](const QString& path) {
                                         WriteAll(path + u".new"_s, QByteArray(300000, 'n'));
                                         QFile::remove(path);
                                         // The old file is removed and the new one takes its name,
                                         // so the path now refers to a different file.
                                         QFile::rename(path + u".new"_s, path);
                                     },
                                     nullptr},
                      FileChangeCase{"Removed", [](const QString& path) { QFile::remove(path); }, nullptr}),
    [](const ::testing::TestParamInfo<FileChangeCase>& info) { return std::string(info.param.name); });

struct DownloadCase
{
    const char* name;
    int size;
    bool split;
};

class DownloadTest : public TransferTest, public ::testing::WithParamInterface<DownloadCase>
{
};

TEST_P(DownloadTest, FileIsStreamedToTheOutputFile)
{
    const DownloadCase& c = GetParam();
    CFakeDevice& device = AddDevice();
    device.file = Pattern(c.size);
    // With splitWrites the device sends its reply in small pieces, one byte at a time in the
    // OneByteAtATime case, so the session must reassemble it.
    device.splitWrites = c.split;
    const QString path = dir.filePath(u"backup.zlk"_s);
    WriteAll(path, "old contents that must go");

    EXPECT_TRUE(RunJob(std::make_unique<DownloadJob>(path)));

    EXPECT_EQ(Status(0), u"Backup Complete."_s);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(ReadAll(path), device.file);
    EXPECT_TRUE(history.contains(u"127.0.0.1 Got 100%"_s));
    ASSERT_GE(device.requests.size(), 3);
    EXPECT_EQ(device.requests[2].payload, QByteArray("target/zlrt.zlk", 16));
}

INSTANTIATE_TEST_SUITE_P(Cases, DownloadTest,
                         ::testing::Values(DownloadCase{"Empty", 0, false}, DownloadCase{"Small", 100, false},
                                           DownloadCase{"LargerThanTheBuffer", 200000, false},
                                           DownloadCase{"OneByteAtATime", 60, true}),
                         [](const ::testing::TestParamInfo<DownloadCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(TransferTest, UnwritableOutputFileIsAFailureNamingTheFile)
{
    CFakeDevice& device = AddDevice();
    device.file = Pattern(500);
    const QString path = dir.filePath(u"missing/folder/backup.zlk"_s);

    // Run still returns true here; the write failure shows only in the row's status and failed
    // flag.
    EXPECT_TRUE(RunJob(std::make_unique<DownloadJob>(path)));

    // The status names the output path in the platform's native separators.
    EXPECT_EQ(Status(0), u"Can't write local file %1"_s.arg(QDir::toNativeSeparators(path)));
    EXPECT_TRUE(runner.Rows()[0].failed);
    EXPECT_FALSE(history.contains(u"127.0.0.1 Backup Complete."_s));
}

TEST_F(TransferTest, DownloadThatStopsArrivingTimesOut)
{
    CFakeDevice& device = AddDevice();
    device.script = [&device](const CFakeDevice::Request& request) {
        if (request.code == 27)
            return CFakeDevice::FileReply(request.sequence, Pattern(1000)).left(508); // half of it
        return device.Standard(request);
    };
    RunJob(std::make_unique<DownloadJob>(dir.filePath(u"b.zlk"_s)));
    EXPECT_EQ(Status(0), u"Timeout"_s);
}

} // namespace
