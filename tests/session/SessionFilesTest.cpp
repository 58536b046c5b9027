// Backups, kernel logs, firmware and I/O firmware: the commands driven headless against scripted
// devices on loopback, through the scripted prompt and the loop runner.

#include "SessionFixture.h"
#include "TestHelpers.h"
#include "TestPrinters.h"

#include "session/CBackupCommand.h"
#include "session/CBackupJob.h"
#include "session/CFirmwareCommand.h"
#include "session/CIntelHexReader.h"
#include "session/CIoFirmwareCommand.h"
#include "session/CIoFirmwareJob.h"
#include "session/CKernelLogCommand.h"
#include "session/CKernelLogJob.h"
#include "session/CSafeFileName.h"
#include "session/CScriptedSessionPrompt.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// Builds deterministic test bytes; char wraps each value modulo 256. The i / 253 term shifts the
// sequence every 253 bytes, so the data does not simply repeat every 256 bytes and a misplaced
// chunk shows up. The seed tells devices apart; for example, size 3 with seed 0 gives 0, 13, 26.
QByteArray Pattern(int size, int seed = 0)
{
    // Every byte is written by the loop below, so no initial fill is needed.
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 13 + seed + i / 253);
    return bytes;
}

// Builds the description document a fake device reports: the system ID and application are
// HTML-escaped. A board model adds an empty element, such as K202 for board 202.
QByteArray Document(const QString& systemId, const QString& config, const QString& board = QString())
{
    QString text =
        u"<TOVI><MAC>%1</MAC><CONFIG>%2</CONFIG>"_s.arg(systemId.toHtmlEscaped(), config.toHtmlEscaped());
    if (!board.isEmpty())
        text += u"<"_s + board + u"/>"_s;
    return (text + u"</TOVI>"_s).toUtf8();
}

class SessionFilesTest : public SessionFixture
{
protected:
    // A device whose machine has the system ID, application and board (none: a full controller).
    CFakeDevice& AddMachineDevice(const QString& systemId, const QString& config = u"Press1"_s, int board = 0)
    {
        CFakeDevice& device = AddDevice();
        // Board 0 adds no board element, so the machine reads as a full controller.
        device.document = Document(systemId, config, board ? u"K%1"_s.arg(board) : QString());
        // The record is given the same board model the document reports, so commands that read the
        // record see the board too.
        records.back().boardModel = board;
        return device;
    }

    // Queues a remote-system answer with an empty target and password pw. Tests check the target
    // the dialog showed, in remoteRequests, not this answer.
    void AnswerRemoteSystem() { prompt.QueueRemoteSystem(CRemoteSystemAnswer{QString(), u"pw"_s}); }

    QStringList Files(const QString& folder) const
    {
        // Hidden files are listed too, so a leftover dot-named temporary file would fail the
        // comparisons. The list is sorted by name so it compares in order.
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QList<qsizetype> ChunkSizes(const CFakeDevice& device) const
    {
        // The size of each upload chunk in the order received; the expected lists end with an
        // empty final chunk.
        QList<qsizetype> sizes;
        for (const QByteArray& chunk : device.uploaded)
            sizes.append(chunk.size());
        return sizes;
    }

    // Returns the first request with the given code, or nullptr if the device never got one.
    const CFakeDevice::Request* Find(const CFakeDevice& device, quint16 code) const
    {
        for (const CFakeDevice::Request& request : device.requests) {
            if (request.code == code)
                return &request;
        }
        return nullptr;
    }

    // The last request of a job is not awaited: the device may read it after the run has ended.
    const CFakeDevice::Request& LastRequest(const CFakeDevice& device, quint16 code) const
    {
        // Runs the event loop in 10 ms steps for at most 2 seconds until the last request has the
        // code. It returns the last request either way, so a late or missing request makes the
        // caller's check fail instead of hanging.
        QElapsedTimer timer;
        timer.start();
        while ((device.requests.isEmpty() || device.requests.last().code != code) && timer.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return device.requests.last();
    }

    // A fixed time makes the time part of backup names predictable; it appears in names as
    // fourteen digits.
    static QDateTime When() { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); }

    CScriptedSessionPrompt prompt;
    // Every file a test writes lands in this folder, which is removed with the fixture.
    QTemporaryDir dir;
};

// Backup

TEST_F(SessionFilesTest, BackupIsByteExactUnderTheMachinesName)
{
    CFakeDevice& device = AddMachineDevice(u"S1"_s, u"Press1"_s);
    device.file = Pattern(50000);
    prompt.QueueFolder(dir.path());
    AnswerRemoteSystem();

    // The backup name is the system ID, the time and the application, joined by underscores, with
    // .zlk added.
    EXPECT_EQ(CBackupCommand(prompt, runner, When).Run(machines), CommandOutcome::Succeeded);

    EXPECT_EQ(Files(dir.path()), QStringList{u"S1_20240305140709_Press1.zlk"_s})
        << "and no temporary file is left";
    EXPECT_EQ(ReadAll(QDir(dir.path()).filePath(u"S1_20240305140709_Press1.zlk"_s)), device.file);
    EXPECT_EQ(Status(0), u"Backup Complete."_s);
    EXPECT_TRUE(history.contains(u"127.0.0.1 Requesting Backup."_s));
    const CFakeDevice::Request* get = Find(device, 27);
    ASSERT_TRUE(get);
    // The 16 bytes include the terminating NUL after the 15-character name.
    EXPECT_EQ(get->payload, QByteArray("target/zlrt.zlk", 16));
    // A single machine shows its own address in the dialog, locked.
    ASSERT_EQ(prompt.remoteRequests.size(), 1);
    EXPECT_EQ(prompt.remoteRequests[0].target, u"127.0.0.1"_s);
    EXPECT_TRUE(prompt.remoteRequests[0].targetFixed);
}

TEST_F(SessionFilesTest, DeviceNamesCannotLeaveTheBackupFolder)
{
    const QString folder = QDir(dir.path()).filePath(u"backups"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    // Each dot and the slash in "../S1" becomes an underscore, giving "___S1", and "Line/3"
    // becomes "Line_3", so neither can name a path outside the folder.
    CFakeDevice& device = AddMachineDevice(u"../S1"_s, u"Line/3"_s);
    device.file = Pattern(100);
    prompt.QueueFolder(folder);
    AnswerRemoteSystem();

    EXPECT_EQ(CBackupCommand(prompt, runner, When).Run(machines), CommandOutcome::Succeeded);

    EXPECT_EQ(Files(folder), QStringList{u"___S1_20240305140709_Line_3.zlk"_s});
    // The parent folder holds only the backups subfolder, which Files does not list, so any file
    // here would have escaped.
    EXPECT_TRUE(Files(dir.path()).isEmpty()) << "nothing was written above the chosen folder";
}

// A machine the program installed reports its application without ".zlk", an untouched one with it: both
// backups end in ".zlk" once, so Compare With File lists them all.
TEST_F(SessionFilesTest, TwoMachinesGetTwoBackups)
{
    AddMachineDevice(u"S1"_s, u"Press1"_s).file = Pattern(10, 1);
    // The application already ending in .zlk is not given a second extension.
    AddMachineDevice(u"S2"_s, u"Press2.zlk"_s).file = Pattern(20, 2);
    prompt.QueueFolder(dir.path());
    AnswerRemoteSystem();

    EXPECT_EQ(CBackupCommand(prompt, runner, When).Run(machines), CommandOutcome::Succeeded);
    EXPECT_EQ(Files(dir.path()),
              (QStringList{u"S1_20240305140709_Press1.zlk"_s, u"S2_20240305140709_Press2.zlk"_s}));
    // Two machines make the dialog show the multiple-machines text.
    EXPECT_EQ(prompt.remoteRequests[0].target, u"<multiple>"_s);
}

TEST_F(SessionFilesTest, CancelledFolderSendsNothing)
{
    CFakeDevice& device = AddMachineDevice(u"S1"_s);
    // Cancelling the folder choice stops the run before the remote-system dialog is shown or any
    // device is contacted.
    prompt.QueueFolder(std::nullopt);
    EXPECT_EQ(CBackupCommand(prompt, runner, When).Run(machines), CommandOutcome::Cancelled);
    EXPECT_TRUE(prompt.remoteRequests.isEmpty());
    EXPECT_EQ(device.connections, 0);
}

TEST(SafeFileName, CleansWhatCouldLeaveTheFolder)
{
    // Path separators, controls including DEL, bidirectional marks, lone surrogates and characters
    // Windows forbids become underscores. So do leading dots: "..a.b" becomes "__a.b", but its
    // inner dot stays. A valid surrogate pair such as the emoji is kept, as are accented letters.
    // An empty text stays empty.
    const QList<QPair<QString, QString>> cases = {
        {u"S1"_s, u"S1"_s},
        {u"../x"_s, u"___x"_s},
        {u".."_s, u"__"_s},
        {u"."_s, u"_"_s},
        // Never hidden, never shown with a spoofed extension, never a name with no file-system form.
        {u".profile"_s, u"_profile"_s},
        {u"..a.b"_s, u"__a.b"_s},
        {u"gpj\u202Eexe.zlk"_s, u"gpj_exe.zlk"_s},
        {u"a\u200Eb\u200Fc\u2066d\u2069e\u061Cf"_s, u"a_b_c_d_e_f"_s},
        {u"x"_s + QChar(0xD800) + u"y"_s + QChar(0xDC00), u"x_y_"_s},
        {u"\U0001F600ok"_s, u"\U0001F600ok"_s},
        {u"a\\b/c"_s, u"a_b_c"_s},
        {u"a\nb\tc\x7f"_s, u"a_b_c_"_s},
        {u"A:B*C?\"<>|"_s, u"A_B_C_____"_s},
        {u"Presse Süd"_s, u"Presse Süd"_s},
        {QString(), QString()},
    };
    for (const auto& [text, cleaned] : cases)
        EXPECT_EQ(CSafeFileName::Clean(text), cleaned) << text.toStdString();
    // 300 single-byte characters are cut to exactly the byte limit.
    EXPECT_EQ(CSafeFileName::Clean(QString(300, u'x')).size(), CSafeFileName::kMaxNameBytes);
    // Cut by UTF-8 bytes, never inside a character.
    const QString cut = CSafeFileName::Clean(QString(150, u'ü'));
    EXPECT_EQ(cut.size(), CSafeFileName::kMaxNameBytes / 2);
}

// Three machines share system ID S1. The first backup keeps the plain name, and later ones get _2
// and _3 before the extension. Each file holds its own device's bytes, in selection order.
TEST_F(SessionFilesTest, MachinesWithOneSystemIdKeepTheirOwnBackups)
{
    AddMachineDevice(u"S1"_s).file = Pattern(700, 1);
    AddMachineDevice(u"S1"_s).file = Pattern(900, 2);
    AddMachineDevice(u"S1"_s).file = Pattern(300, 3);
    prompt.QueueFolder(dir.path());
    AnswerRemoteSystem();

    EXPECT_EQ(CBackupCommand(prompt, runner, When).Run(machines), CommandOutcome::Succeeded);

    const QString name = u"S1_20240305140709_Press1"_s;
    const QStringList names{name + u".zlk"_s, name + u"_2.zlk"_s, name + u"_3.zlk"_s};
    EXPECT_EQ(Files(dir.path()), names);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ReadAll(QDir(dir.path()).filePath(names[i])), devices[i]->file);
}

TEST_F(SessionFilesTest, LongSystemIdsKeepTheKernelLogsApart)
{
    // 190 characters are long enough that the name must be cut, which tests that the counter still
    // tells the two logs apart.
    const QString id = QString(190, u'I');
    AddMachineDevice(id).file = Pattern(500, 1);
    AddMachineDevice(id).file = Pattern(600, 2);
    const QString path = QDir(dir.path()).filePath(u"kernel.log"_s);
    prompt.QueueSaveFile(path);
    AnswerRemoteSystem();

    EXPECT_EQ(CKernelLogCommand(prompt, runner).Run(machines), CommandOutcome::Succeeded);

    const QStringList files = Files(dir.path());
    ASSERT_EQ(files.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(files[i].startsWith(u"kernel_III"_s)) << files[i].toStdString();
        // The first log ends in the ID itself, the second in the counter _2 before .log.
        EXPECT_TRUE(files[i].endsWith(i == 0 ? u"I.log"_s : u"I_2.log"_s)) << files[i].toStdString();
        EXPECT_LE(CSafeFileName::Utf8Bytes(files[i]), CSafeFileName::kMaxNameBytes);
        EXPECT_EQ(ReadAll(QDir(dir.path()).filePath(files[i])), devices[i]->file);
    }
}

// Long device names are cut so that what tells files apart stays: the time and the system ID of a
// backup, the system ID and the extension of a kernel log, and room for the run's counter.
TEST(MachineFileNames, KeepTimeSystemIdAndExtension)
{
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9));
    // The name alone must leave room for the counter, so a name with _2 added still fits the
    // limit.
    const int room = CSafeFileName::kMaxNameBytes - CSafeFileName::kCounterBytes;
    struct Case
    {
        int idLength;
        int appLength;
    };
    // The rows are: an ID near the limit with a short application, both over-long, a short ID with
    // a 400-character application of two-byte letters, and both empty.
    for (const Case& c : {Case{186, 10}, Case{300, 300}, Case{20, 400}, Case{0, 0}}) {
        CMachine machine(CIpAddress::FromOctets(198, 18, 1, 1), true);
        machine.systemId = QString(c.idLength, u'S');
        machine.config = QString(c.appLength, u'ä');
        const QString backup = CBackupJob::FileName(machine, when);
        EXPECT_LE(CSafeFileName::Utf8Bytes(backup), room) << c.idLength;
        EXPECT_TRUE(backup.contains(u"_20240305140709_"_s)) << c.idLength;
        // The system ID is kept up to 150 characters, however long the application is.
        EXPECT_TRUE(backup.startsWith(QString(qMin(c.idLength, 150), u'S'))) << c.idLength;
        EXPECT_TRUE(backup.endsWith(u".zlk"_s)) << c.idLength;

        const QString log = CKernelLogJob::LogPath(u"/logs/kernel.log"_s, machine, true);
        // mid(6) drops the "/logs/" folder, leaving only the file name.
        const QString logName = log.mid(6);
        EXPECT_TRUE(log.startsWith(u"/logs/kernel_"_s)) << c.idLength;
        // With an empty system ID, the name becomes "kernel_" followed straight by ".log".
        EXPECT_TRUE(logName.endsWith((c.idLength ? u"S.log"_s : u"_.log"_s))) << c.idLength;
        EXPECT_LE(CSafeFileName::Utf8Bytes(logName), room) << c.idLength;
        EXPECT_GE(logName.count(u'S'), qMin(c.idLength, 150)) << c.idLength;
    }
}

// Downloads that break

struct BreakCase
{
    const char* name;
    bool hangUp;
};

class BrokenDownloadTest : public SessionFilesTest, public ::testing::WithParamInterface<BreakCase>
{
};

TEST_P(BrokenDownloadTest, LeavesNoFileAndKeepsTheExistingOne)
{
    CFakeDevice& device = AddMachineDevice(u"S1"_s);
    const bool hangUp = GetParam().hangUp;
    // Requests with code 9, the one whose payload names SYSLOG, get only the front part of a
    // 3000-byte file reply. All other requests are answered normally.
    device.script = [&device, hangUp](const CFakeDevice::Request& request) {
        if (request.code != 9)
            return device.Standard(request);
        device.hangUpAfterReply = hangUp;
        return CFakeDevice::FileReply(request.sequence, Pattern(3000)).left(1508); // half of it
    };
    const QString path = QDir(dir.path()).filePath(u"kernel.log"_s);
    // An older file at the chosen path must survive the broken download unchanged.
    WriteAll(path, "the log of last week");
    prompt.QueueSaveFile(path);
    AnswerRemoteSystem();

    CKernelLogCommand(prompt, runner).Run(machines);

    EXPECT_EQ(Status(0), u"Timeout"_s);
    // Progress was reported at half the file before the download stopped.
    EXPECT_TRUE(history.contains(u"127.0.0.1 Got 50%"_s));
    EXPECT_EQ(ReadAll(path), "the log of last week");
    EXPECT_EQ(Files(dir.path()), QStringList{u"kernel.log"_s}) << "no partial file is left";
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenDownloadTest,
                         ::testing::Values(BreakCase{"DeviceFallsSilent", false},
                                           BreakCase{"DeviceHangsUp", true}),
                         [](const ::testing::TestParamInfo<BreakCase>& info) {
                             return std::string(info.param.name);
                         });

// A backup reply cut to 300 bytes leaves the row in Timeout and writes no file. The run as a whole
// still ends Succeeded.
TEST_F(SessionFilesTest, BrokenBackupLeavesNoFile)
{
    CFakeDevice& device = AddMachineDevice(u"S1"_s);
    device.script = [&device](const CFakeDevice::Request& request) {
        if (request.code == 27)
            return CFakeDevice::FileReply(request.sequence, Pattern(1000)).left(300);
        return device.Standard(request);
    };
    prompt.QueueFolder(dir.path());
    AnswerRemoteSystem();
    EXPECT_EQ(CBackupCommand(prompt, runner, When).Run(machines), CommandOutcome::Succeeded);
    EXPECT_EQ(Status(0), u"Timeout"_s);
    EXPECT_TRUE(Files(dir.path()).isEmpty());
}

// Kernel log

TEST_F(SessionFilesTest, KernelLogOfOneMachineIsTheChosenFile)
{
    // With one machine, the log is written to exactly the path chosen, with no system ID added.
    CFakeDevice& device = AddMachineDevice(u"S1"_s);
    device.file = "Jan  1 00:00:01 kernel: booting\n";
    const QString path = QDir(dir.path()).filePath(u"kernel.log"_s);
    prompt.QueueSaveFile(path);
    AnswerRemoteSystem();

    EXPECT_EQ(CKernelLogCommand(prompt, runner).Run(machines), CommandOutcome::Succeeded);

    EXPECT_EQ(ReadAll(path), device.file);
    EXPECT_EQ(Status(0), u"Event Log Retrieved."_s);
    EXPECT_TRUE(history.contains(u"127.0.0.1 Requesting Event Log."_s));
    const CFakeDevice::Request* get = Find(device, 9);
    ASSERT_TRUE(get);
    // The request names SYSLOG, padded with NULs to 16 bytes.
    EXPECT_EQ(get->payload, QByteArray("SYSLOG\0\0\0\0\0\0\0\0\0\0", 16));
    ASSERT_EQ(prompt.saveRequests.size(), 1);
    const CFileRequest& shown = prompt.saveRequests[0];
    EXPECT_EQ(shown.filters, (QStringList{u"log Files (*.log)"_s, u"All Files (*.*)"_s}));
    EXPECT_EQ(shown.defaultSuffix, u"log"_s);
    EXPECT_TRUE(shown.confirmOverwrite);
}

// Across several machines, each log gets the chosen name with an underscore and the machine's
// system ID added before the extension. The save caption says so.
TEST_F(SessionFilesTest, KernelLogRunOverThreeMachinesKeepsThreeLogs)
{
    for (int i = 1; i <= 3; ++i)
        AddMachineDevice(u"S%1"_s.arg(i)).file = Pattern(5000 * i, i);
    const QString path = QDir(dir.path()).filePath(u"kernel.log"_s);
    prompt.QueueSaveFile(path);
    AnswerRemoteSystem();

    EXPECT_EQ(CKernelLogCommand(prompt, runner).Run(machines), CommandOutcome::Succeeded);

    EXPECT_EQ(Files(dir.path()), (QStringList{u"kernel_S1.log"_s, u"kernel_S2.log"_s, u"kernel_S3.log"_s}));
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(ReadAll(QDir(dir.path()).filePath(u"kernel_S%1.log"_s.arg(i))), devices[i - 1]->file);
        EXPECT_EQ(Status(i - 1), u"Event Log Retrieved."_s);
    }
    EXPECT_TRUE(prompt.saveRequests[0].caption.contains(u"_ and its system ID"_s));
}

TEST(KernelLogPath, SystemIdGoesBeforeTheExtension)
{
    CMachine machine(CIpAddress::FromOctets(198, 18, 1, 1), true);
    machine.systemId = u"00:50/C2"_s;
    // Without the flag, the path is returned as given. With it, the cleaned ID, "00_50_C2", goes
    // before the last dot of the file name. A dot in a folder name does not count, and "a.b.txt"
    // splits at its final dot.
    EXPECT_EQ(CKernelLogJob::LogPath(u"/logs/k.log"_s, machine, false), u"/logs/k.log"_s);
    EXPECT_EQ(CKernelLogJob::LogPath(u"/logs/k.log"_s, machine, true), u"/logs/k_00_50_C2.log"_s);
    EXPECT_EQ(CKernelLogJob::LogPath(u"/logs.d/k"_s, machine, true), u"/logs.d/k_00_50_C2"_s);
    EXPECT_EQ(CKernelLogJob::LogPath(u"/logs/a.b.txt"_s, machine, true), u"/logs/a.b_00_50_C2.txt"_s);
}

// Firmware

QByteArray HexOf(const QByteArray& image)
{
    // Writes the image as Intel HEX text with 16 data bytes per record, a four-digit address and
    // record type 00. The checksum is the two's complement of the sum of the count, both address
    // bytes and the data. The four-digit address only covers images under 64 KiB, enough for these
    // cases.
    QByteArray text;
    for (int at = 0; at < image.size(); at += 16) {
        const QByteArray data = image.mid(at, 16);
        int sum = int(data.size()) + (at >> 8) + (at & 0xFF);
        for (char b : data)
            sum += quint8(b);
        // QByteArray::number writes lowercase hex, and rightJustified pads each field with zeros
        // to its fixed width.
        text += ":" + QByteArray::number(int(data.size()), 16).rightJustified(2, '0') +
                QByteArray::number(at, 16).rightJustified(4, '0') + "00" + data.toHex() +
                QByteArray::number((0x100 - (sum & 0xFF)) & 0xFF, 16).rightJustified(2, '0') + "\n";
    }
    // The closing end-of-file record.
    return text + ":00000001FF\n";
}

struct FirmwareCase
{
    const char* name;
    int board;
    const char16_t* fileName;
    int size;
    // The expected upload chunk sizes in order, ending with the empty chunk that follows the data.
    QList<qsizetype> chunks;
};

class FirmwareTest : public SessionFilesTest, public ::testing::WithParamInterface<FirmwareCase>
{
};

TEST_P(FirmwareTest, SendsTheImageInTheBoardsChunksAndRestarts)
{
    const FirmwareCase& c = GetParam();
    CFakeDevice& device = AddMachineDevice(u"S1"_s, u"Press1"_s, c.board);
    const QByteArray image = Pattern(c.size, 5).replace(char(0xFF), char(0x7F));
    const QString path = QDir(dir.path()).filePath(QString::fromUtf16(c.fileName));
    // Boards 101, 202 and 303 are given Intel HEX text; every other machine gets the raw image
    // bytes.
    const bool board = c.board == 101 || c.board == 202 || c.board == 303;
    WriteAll(path, board ? HexOf(image) : image);
    prompt.QueueOpenFile(path);
    AnswerRemoteSystem();
    // The open dialog starts in this folder. Afterwards the variable holds the folder of the file
    // chosen.
    QString folder = u"/start"_s;

    EXPECT_EQ(CFirmwareCommand(prompt, runner).Run(machines, folder), CommandOutcome::Succeeded);

    EXPECT_EQ(folder, dir.path());
    EXPECT_EQ(prompt.openRequests[0].folder, u"/start"_s);
    // The password dialog names what the password is for.
    ASSERT_EQ(prompt.remoteRequests.size(), 1);
    // The dialog names the operation and machine count, and the file's name.
    EXPECT_EQ(prompt.remoteRequests[0].operation, u"Update Firmware: 1 machine"_s);
    EXPECT_EQ(prompt.remoteRequests[0].file, QString::fromUtf16(c.fileName));
    // Controller and RPi images go in 4000-byte chunks (9000 gives 4000, 4000, 1000), and the K
    // boards in 1024-byte chunks (2500 gives 1024, 1024, 452). HEX text is decoded first, so the
    // bytes sent equal the image, not the text.
    EXPECT_EQ(ChunkSizes(device), c.chunks);
    EXPECT_EQ(device.uploaded.join(), image);
    const CFakeDevice::Request* begin = Find(device, 19);
    ASSERT_TRUE(begin);
    // Code 19 starts the upload with "UPDATE" and its terminating NUL, 7 bytes in all.
    EXPECT_EQ(begin->payload, QByteArray("UPDATE", 7));
    ASSERT_FALSE(device.requests.isEmpty());
    // The closing request, code 18, may arrive after the run has ended, so the test waits for it
    // before reading its parameter.
    EXPECT_EQ(LastRequest(device, 18).code, 18);
    EXPECT_EQ(device.requests.last().parameter, 2);
    EXPECT_EQ(Status(0), u"Ok. Restarted."_s);
    EXPECT_FALSE(runner.Rows()[0].failed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirmwareTest,
    ::testing::Values(FirmwareCase{"ControllerArchive", 0, u"CPU_5v0r7.zip", 9000, {4000, 4000, 1000, 0}},
                      FirmwareCase{"RpiArchive", CMachine::BoardRpi, u"rpi_4v2r1.zip", 4000, {4000, 0}},
                      FirmwareCase{"K202Hex", 202, u"K202_1.hex", 2500, {1024, 1024, 452, 0}},
                      FirmwareCase{"K101Hex", 101, u"K101.101", 1024, {1024, 0}}),
    [](const ::testing::TestParamInfo<FirmwareCase>& info) { return std::string(info.param.name); });

// The filter selected at first shows every kind of file the board takes (a .tar release was hidden behind
// "*.zip").
TEST_F(SessionFilesTest, FirmwareFileChoiceFollowsTheBoardModel)
{
    // FileChoice gives nothing for a board model it does not know, such as 7. The first filter of
    // each list joins every kind of file the board takes.
    EXPECT_EQ(CFirmwareCommand::FileChoice(0, {})->filters,
              (QStringList{u"Firmware (*.zip *.tar)"_s, u"Compressed Firmware (*.zip)"_s,
                           u"Target Firmware (*.tar)"_s}));
    EXPECT_EQ(CFirmwareCommand::FileChoice(303, {})->filters,
              (QStringList{u"K303 Firmware (K303*.hex *.303)"_s, u"K303 Firmware (K303*.hex)"_s,
                           u"K303 Firmware (*.303)"_s}));
    EXPECT_EQ(CFirmwareCommand::FileChoice(303, {})->defaultSuffix, u"303"_s);
    EXPECT_EQ(CFirmwareCommand::FileChoice(CMachine::BoardRpi, {})->filters,
              QStringList{u"Compressed RPI Firmware (RPI_*.zip)"_s});
    EXPECT_FALSE(CFirmwareCommand::FileChoice(7, {}));
    EXPECT_EQ(CIoFirmwareCommand::FileChoice({}).filters, QStringList{u"Raw Binary Files (*.rbf)"_s});
}

struct RefusedFileCase
{
    const char* name;
    int board;
    // A null name means the file is never written, so the chosen path cannot be read.
    const char16_t* fileName; // none: a file that cannot be read
    QByteArray contents;
    const char16_t* message;
};

class RefusedFirmwareFileTest : public SessionFilesTest, public ::testing::WithParamInterface<RefusedFileCase>
{
};

// Each refusal is shown once, under the Update Firmware caption, before the password dialog and
// before any connection. The run ends Failed.
TEST_P(RefusedFirmwareFileTest, IsToldBeforeAnythingIsSent)
{
    const RefusedFileCase& c = GetParam();
    CFakeDevice& device = AddMachineDevice(u"S1"_s, u"Press1"_s, c.board);
    const QString path =
        QDir(dir.path()).filePath(c.fileName ? QString::fromUtf16(c.fileName) : u"gone.zip"_s);
    if (c.fileName)
        WriteAll(path, c.contents);
    prompt.QueueOpenFile(path);
    AnswerRemoteSystem();
    QString folder;

    EXPECT_EQ(CFirmwareCommand(prompt, runner).Run(machines, folder), CommandOutcome::Failed);

    EXPECT_EQ(prompt.messages, QStringList{QString::fromUtf16(c.message)});
    EXPECT_EQ(prompt.captions, QStringList{u"Update Firmware"_s});
    EXPECT_TRUE(prompt.remoteRequests.isEmpty());
    EXPECT_EQ(device.connections, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedFirmwareFileTest,
    ::testing::Values(
        RefusedFileCase{"Unreadable", 0, nullptr, {}, u"Can't get Read Access on that Firmware file"},
        RefusedFileCase{
            "ControllerNameTooShort", 0, u"CPU_4v.zip", "x",
            u"Error. Can only install TÖVI Version 4+ firmware.\n\nThe file's name must begin CPU_4v "
            u"or CPU_5v and name its release, as in CPU_5v3r1-R.zip; \"CPU_4v.zip\" does not."},
        RefusedFileCase{
            "ControllerVersion3", 0, u"CPU_3v9r1abc.zip", "x",
            u"Error. Can only install TÖVI Version 4+ firmware.\n\nThe file's name must begin CPU_4v "
            u"or CPU_5v and name its release, as in CPU_5v3r1-R.zip; \"CPU_3v9r1abc.zip\" does not."},
        RefusedFileCase{
            "RpiNamedLikeAController", CMachine::BoardRpi, u"CPU_5v0r7.zip", "x",
            u"Error. Can only install RPi Version 4+ firmware.\n\nThe file's name must begin RPI_4v "
            u"or RPI_5v and name its release, as in RPI_5v3r1-R.zip; \"CPU_5v0r7.zip\" does not."},
        RefusedFileCase{"HexWithAWrongChecksum", 202, u"K202.hex", ":0100000000FF\n:0100010002FF\n",
                        u"The firmware file is damaged: line 2 has a wrong checksum. Nothing was sent."}),
    [](const ::testing::TestParamInfo<RefusedFileCase>& info) { return std::string(info.param.name); });

TEST_F(SessionFilesTest, LowerCaseControllerNameOfThirteenCharactersPasses)
{
    // Lower case passes, so the name prefix check ignores case. Boards that take HEX files have no
    // name check at all.
    EXPECT_EQ(CFirmwareCommand::NameCheck(0, u"cpu_4v1r2.zip"_s), QString());
    EXPECT_EQ(CFirmwareCommand::NameCheck(202, u"anything.hex"_s), QString());
}

struct UploadCodeCase
{
    quint16 code;
    const char16_t* text;
};

class RefusedUploadTest : public SessionFilesTest, public ::testing::WithParamInterface<UploadCodeCase>
{
};

TEST_P(RefusedUploadTest, ShowsTheCodesText)
{
    CFakeDevice& device = AddMachineDevice(u"S1"_s);
    const quint16 code = GetParam().code;
    // Requests with code 19 get a reply header carrying the case's code, and every other request
    // is answered normally, so the refusal comes before any data is sent.
    device.script = [&device, code](const CFakeDevice::Request& request) {
        if (request.code == 19)
            return CFakeDevice::Header(request.sequence, 1, 0, code);
        return device.Standard(request);
    };
    const QString path = QDir(dir.path()).filePath(u"CPU_5v0r7.zip"_s);
    WriteAll(path, Pattern(100));
    prompt.QueueOpenFile(path);
    AnswerRemoteSystem();
    QString folder;

    CFirmwareCommand(prompt, runner).Run(machines, folder);

    EXPECT_EQ(Status(0), QString::fromUtf16(GetParam().text));
    EXPECT_TRUE(runner.Rows()[0].failed);
    EXPECT_TRUE(device.uploaded.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Codes, RefusedUploadTest,
                         ::testing::Values(UploadCodeCase{0, u"Tovi refused connection. Bad Password?"},
                                           UploadCodeCase{1, u"Incorrect password"},
                                           UploadCodeCase{2, u"Invalid application type (runcode mismatch)"},
                                           UploadCodeCase{3, u"Incompatible target (FRAM mismatch)"},
                                           UploadCodeCase{4, u"File type unsupported"},
                                           UploadCodeCase{513, u"Unknown error code : 513"}));

TEST_F(SessionFilesTest, DeviceSilentMidUploadEndsInTimeout)
{
    CFakeDevice& device = AddMachineDevice(u"S1"_s);
    // Once two chunks have arrived, data requests get no reply at all, since an empty array sends
    // nothing.
    device.script = [&device](const CFakeDevice::Request& request) {
        if (request.code == 20 && device.uploaded.size() >= 2)
            return QByteArray();
        return device.Standard(request);
    };
    const QString path = QDir(dir.path()).filePath(u"CPU_5v0r7.zip"_s);
    // 20000 bytes in 4000-byte chunks is five chunks, so the first chunk sent is the 20% the
    // history shows.
    WriteAll(path, Pattern(20000));
    prompt.QueueOpenFile(path);
    AnswerRemoteSystem();
    QString folder;

    // The run still ends Succeeded, while only the machine's row fails with Timeout.
    EXPECT_EQ(CFirmwareCommand(prompt, runner).Run(machines, folder), CommandOutcome::Succeeded);
    EXPECT_EQ(Status(0), u"Timeout"_s);
    EXPECT_TRUE(runner.Rows()[0].failed);
    EXPECT_TRUE(history.contains(u"127.0.0.1 Sending 20%"_s));
    EXPECT_EQ(Find(device, 18), nullptr) << "no restart after a broken upload";
}

// I/O firmware

TEST_F(SessionFilesTest, IoFirmwareIsSentAndTheUpgradeStarted)
{
    // Board 202 takes I/O firmware as a raw file in 1024-byte chunks: 3000 bytes make 1024, 1024
    // and 952, then the empty chunk.
    CFakeDevice& device = AddMachineDevice(u"S1"_s, u"Press1"_s, 202);
    const QString path = QDir(dir.path()).filePath(u"io.rbf"_s);
    WriteAll(path, Pattern(3000));
    prompt.QueueOpenFile(path);
    AnswerRemoteSystem();
    QString folder;

    EXPECT_EQ(CIoFirmwareCommand(prompt, runner).Run(machines, folder), CommandOutcome::Succeeded);

    EXPECT_EQ(folder, dir.path());
    // The upload starts with "IOFIRMWARE" and its NUL, 11 bytes.
    EXPECT_EQ(Find(device, 19)->payload, QByteArray("IOFIRMWARE", 11));
    EXPECT_EQ(ChunkSizes(device), (QList<qsizetype>{1024, 1024, 952, 0}));
    EXPECT_EQ(LastRequest(device, 18).code, 18);
    // The closing code 18 request carries parameter 6, where firmware used 2.
    EXPECT_EQ(device.requests.last().parameter, 6);
    EXPECT_EQ(Status(0), u"Ok. IO Upgrade Started."_s);
}

TEST_F(SessionFilesTest, ZippedIoImageIsRefusedForABoardOnly)
{
    CFakeDevice& board = AddMachineDevice(u"S1"_s, u"Press1"_s, 303);
    CFakeDevice& controller = AddMachineDevice(u"S2"_s, u"Press2"_s, 0);
    const QString path = QDir(dir.path()).filePath(u"io.rbf"_s);
    // The file starts with the ZIP local-header signature, so it reads as an archive, not a raw
    // image.
    WriteAll(path, QByteArray("PK\x03\x04", 4) + Pattern(500));
    prompt.QueueOpenFile(path);
    AnswerRemoteSystem();
    QString folder;

    CIoFirmwareCommand(prompt, runner).Run(machines, folder);

    // The refusal is shown once as a message and as the board's row status, and the board gets no
    // start request.
    EXPECT_EQ(prompt.messages, QStringList{CIoFirmwareJob::kZippedText.toString()});
    EXPECT_EQ(Status(0), CIoFirmwareJob::kZippedText.toString());
    EXPECT_TRUE(runner.Rows()[0].failed);
    EXPECT_EQ(Find(board, 19), nullptr);
    // A full controller unpacks the archive itself: the run goes on and it gets the file.
    EXPECT_EQ(Status(1), u"Ok. IO Upgrade Started."_s);
    EXPECT_EQ(controller.uploaded.join(), ReadAll(path));
}

TEST_F(SessionFilesTest, UnreadableIoFileIsTold)
{
    CFakeDevice& device = AddMachineDevice(u"S1"_s);
    // No remote-system answer is queued, because the unreadable file ends the run before that
    // dialog.
    prompt.QueueOpenFile(QDir(dir.path()).filePath(u"missing.rbf"_s));
    QString folder;
    EXPECT_EQ(CIoFirmwareCommand(prompt, runner).Run(machines, folder), CommandOutcome::Failed);
    EXPECT_EQ(prompt.messages, QStringList{u"Can't get Read Access on that IO file"_s});
    EXPECT_EQ(device.connections, 0);
}

} // namespace
