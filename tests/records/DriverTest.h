/*
 * SetUp turns the driver parameter into a CRecordsConfig, and Open builds and opens a CRecordStore
 * from that config, so tests call Open only after SetUp and may call it more than once.
 * INSTANTIATE_FOR_DRIVERS runs a suite with both drivers.
 */
#pragma once

// A test run once per records driver: an SQLite file in a temporary folder, and a new database in the
// throwaway PostgreSQL cluster (skipped with the reason where initdb is missing).

#include "records/CRecordStore.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

#include "PostgresCluster.h"

class DriverTest : public testing::TestWithParam<CRecordsConfig::Driver>
{
public:
    static std::string DriverName(const testing::TestParamInfo<CRecordsConfig::Driver>& info)
    {
        // Names each instance, so a test shows as, for example, Drivers/Suite.Test/Sqlite.
        return info.param == CRecordsConfig::Driver::Sqlite ? "Sqlite" : "Postgres";
    }

protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        if (GetParam() == CRecordsConfig::Driver::Sqlite) {
            config = CRecordsConfig::Sqlite(dir.filePath(QStringLiteral("records.sqlite")));
            return;
        }
        QString reason;
        bool missing = false;
        // A start failure without the missing flag fails the test instead of skipping it.
        if (!PostgresCluster::Shared().Start(reason, missing)) {
            if (missing)
                GTEST_SKIP() << reason.toStdString();
            FAIL() << reason.toStdString();
        }
        ASSERT_TRUE(PostgresCluster::Shared().NewDatabase(config, reason)) << reason.toStdString();
    }

    std::unique_ptr<CRecordStore> Open()
    {
        auto store = std::make_unique<CRecordStore>(config);
        QString error;
        // EXPECT is used rather than ASSERT, so a failed open is reported but the store is still
        // returned, possibly not open.
        EXPECT_TRUE(store->Open(error)) << error.toStdString();
        return store;
    }

    QTemporaryDir dir;
    CRecordsConfig config;
};

#define INSTANTIATE_FOR_DRIVERS(Suite)                                                                       \
    INSTANTIATE_TEST_SUITE_P(                                                                                \
        Drivers, Suite, testing::Values(CRecordsConfig::Driver::Sqlite, CRecordsConfig::Driver::Postgres),   \
        DriverTest::DriverName)
