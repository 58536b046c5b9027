// What a fleet run says and remembers before and while it runs: the run summary's choices per operation,
// the file's facts, the texts that name the run, and the restart proof's question time.

#include "TestHelpers.h"
#include "session/CRestartProof.h"
#include "session/CRunChoices.h"
#include "session/CRunDescription.h"
#include "session/CRunFileFacts.h"

#include "TestPrinters.h"

#include <QCryptographicHash>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Each question waits three times the machine's slowest reply, at least the floor, never more than the wait.
TEST(RestartProofTiming, QuestionsWaitThreeTimesTheSlowestReply)
{
    // Each row gives the machine's slowest reply seen, in milliseconds, and the question time
    // expected.
    struct Case
    {
        int slowest;
        int replyMs;
    } cases[] = {{0, 2000}, {300, 2000}, {1500, 4500}, {100000, 180000}};
    // The default timing's 2000 ms reply time is the floor that small replies fall back to.
    const CRestartProof::Timing timing;
    EXPECT_EQ(timing.replyMs, 2000);
    for (const Case& c : cases) {
        const CRestartProof::Timing fitted = timing.ForReplyTime(c.slowest);
        EXPECT_EQ(fitted.replyMs, c.replyMs) << c.slowest;
        // Fitting changes only the per-question time; the overall wait stays the default one.
        EXPECT_EQ(fitted.waitMs, timing.waitMs);
    }
}

// The title counts machines with singular and plural forms, and the stop question names the
// operation's own step. It also tells the operator that machines already inside a step finish it.
TEST(RunDescription, NamesTheRunAndWhatStoppingMeans)
{
    EXPECT_EQ(CRunDescription::Title(SessionOperation::Firmware, 20), u"Update Firmware: 20 machines"_s);
    EXPECT_EQ(CRunDescription::Title(SessionOperation::InstallApp, 1), u"Install Application: 1 machine"_s);
    EXPECT_EQ(CRunDescription::StopQuestion(SessionOperation::Firmware, 3),
              u"Stop the run? 3 machines are being sent firmware; they finish the step they are in."_s);
    EXPECT_EQ(CRunDescription::StopQuestion(SessionOperation::Restart, 1),
              u"Stop the run? 1 machine is being restarted; it finishes the step it is in."_s);
}

// The rows show the choices are offered for firmware, I/O firmware, installs and restarts across
// several machines. They are not offered for a single firmware machine, or for backups and polls
// even across nine machines.
TEST(RunChoices, OfferedForFleetChangesAndRememberedPerOperation)
{
    struct Case
    {
        SessionOperation kind;
        int machines;
        bool offered;
    } cases[] = {{SessionOperation::Firmware, 2, true},   {SessionOperation::Firmware, 1, false},
                 {SessionOperation::IoFirmware, 5, true}, {SessionOperation::InstallApp, 3, true},
                 {SessionOperation::Restart, 2, true},    {SessionOperation::Backup, 9, false},
                 {SessionOperation::Poll, 9, false}};
    for (const Case& c : cases)
        EXPECT_EQ(CRunChoices::Offered(c.kind, c.machines), c.offered) << int(c.kind) << " " << c.machines;

    // A settings file inside a temporary folder keeps saved choices from reaching the real
    // settings and from leaking between runs.
    QTemporaryDir dir;
    QSettings settings(dir.filePath(u"choices.ini"_s), QSettings::IniFormat);
    CRunChoices defaults;
    defaults.sessions = 6;
    // With nothing saved for the operation, Load returns the given defaults; the batch of 0 is the
    // default a fresh CRunChoices carries.
    const CRunChoices fresh = CRunChoices::Load(settings, SessionOperation::Firmware, defaults);
    EXPECT_EQ(fresh.sessions, 6);
    EXPECT_EQ(fresh.batch, 0);
    // The fields in order are sessions 4, batch 5, pause, failure limit 2 and skip-current, as the
    // checks below read them back.
    CRunChoices chosen{4, 5, true, 2, true};
    chosen.Save(settings, SessionOperation::Firmware);
    const CRunChoices again = CRunChoices::Load(settings, SessionOperation::Firmware, defaults);
    EXPECT_EQ(again.sessions, 4);
    EXPECT_EQ(again.batch, 5);
    EXPECT_TRUE(again.pause);
    EXPECT_EQ(again.failureLimit, 2);
    EXPECT_TRUE(again.skipCurrent);
    // Another operation keeps its own.
    EXPECT_EQ(CRunChoices::Load(settings, SessionOperation::Restart, defaults).batch, 0);
}

// Of reads the file at the path; the version text is passed in and kept as given. A missing file
// still reports its name, but with an empty digest and a size of -1.
TEST(RunFileFacts, NameSizeAndTheDigestsFirstTwelveDigits)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"CPU_5v3r1-R.zip"_s);
    // 1234567 bytes makes SizeText show thousands separators: "1,234,567 bytes".
    WriteAll(path, QByteArray(1234567, 'f'));
    const CRunFileFacts facts = CRunFileFacts::Of(path, u"5v3r1-R"_s);
    EXPECT_EQ(facts.name, u"CPU_5v3r1-R.zip"_s);
    EXPECT_EQ(facts.version, u"5v3r1-R"_s);
    EXPECT_EQ(facts.SizeText(), u"1,234,567 bytes"_s);
    EXPECT_EQ(
        facts.digest,
        QString::fromLatin1(
            QCryptographicHash::hash(QByteArray(1234567, 'f'), QCryptographicHash::Sha256).toHex().left(12)));
    // The file was never written, so this is the missing-file case.
    const CRunFileFacts missing = CRunFileFacts::Of(dir.filePath(u"gone.zip"_s), QString());
    EXPECT_EQ(missing.name, u"gone.zip"_s);
    EXPECT_TRUE(missing.digest.isEmpty());
    EXPECT_EQ(missing.size, -1);
}
