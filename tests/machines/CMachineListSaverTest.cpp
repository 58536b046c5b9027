#include "machines/CMachineListSaver.h"
#include "TestHelpers.h"

#include "machines/CMachineListFile.h"
#include "machines/CMachineMap.h"

#include "TestPrinters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The saver works with the event loop; the suite runs one.
class CMachineListSaverTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!QCoreApplication::instance())
            app = std::make_unique<QCoreApplication>(argc, argv);
    }
    static void TearDownTestSuite() { app.reset(); }

    // Runs the event loop until it has nothing left to do.
    static void Turn() { QCoreApplication::processEvents(); }

    QString Path() const { return dir.filePath(u"machines.xml"_s); }

    QTemporaryDir dir;
    CMachineMap map;

    static inline int argc = 1;
    static inline char name[] = "test";
    static inline char* argv[] = {name, nullptr};
    static inline std::unique_ptr<QCoreApplication> app;
};

TEST_F(CMachineListSaverTest, BurstOfRequestsIsOneWriteOfTheLatestState)
{
    CMachineListSaver saver(Path(), map);
    for (uint32_t i = 1; i <= 50; ++i) {
        map.Create(CIpAddress(0x0a000000u + i), true);
        saver.RequestSave();
    }
    EXPECT_TRUE(saver.IsPending());
    EXPECT_FALSE(QFile::exists(Path())); // nothing written within the turn

    // The first thing the loop runs after the turn already sees the file current.
    QByteArray seen;
    QTimer::singleShot(0, [&] { seen = ReadAll(Path()); });
    Turn();
    EXPECT_EQ(saver.SaveCount(), 1);
    EXPECT_FALSE(saver.IsPending());
    EXPECT_EQ(seen, CMachineListFile::Document(map));

    // A later turn writes again.
    map.Create(CIpAddress(0x0b000001u), true);
    saver.RequestSave();
    Turn();
    EXPECT_EQ(saver.SaveCount(), 2);
    EXPECT_EQ(ReadAll(Path()), CMachineListFile::Document(map));
}

TEST_F(CMachineListSaverTest, SaveNowCancelsThePendingSave)
{
    CMachineListSaver saver(Path(), map);
    map.Create(CIpAddress(1), true);
    saver.RequestSave();
    EXPECT_TRUE(saver.SaveNow());
    EXPECT_EQ(saver.SaveCount(), 1);
    Turn();
    EXPECT_EQ(saver.SaveCount(), 1);
    EXPECT_EQ(ReadAll(Path()), CMachineListFile::Document(map));
}

TEST_F(CMachineListSaverTest, PendingSaveIsWrittenAtDestruction)
{
    {
        CMachineListSaver saver(Path(), map);
        map.Create(CIpAddress(7), true);
        saver.RequestSave();
    }
    EXPECT_EQ(ReadAll(Path()), CMachineListFile::Document(map));
    Turn(); // the queued call of the destroyed saver does nothing
}

TEST_F(CMachineListSaverTest, EmptyPathSavesNothing)
{
    CMachineListSaver saver(QString(), map);
    map.Create(CIpAddress(7), true);
    saver.RequestSave();
    EXPECT_FALSE(saver.IsPending());
    EXPECT_TRUE(saver.SaveNow());
    Turn();
    EXPECT_EQ(saver.SaveCount(), 0);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

} // namespace
