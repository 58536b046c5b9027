#pragma once

// Shared set-up of the session suites: an event loop, scripted devices on loopback addresses
// 127.0.0.1, 127.0.0.2, ... that share one port, their machine records, and a loop runner with short
// time limits, so that no test waits long.

#include "CFakeDevice.h"

#include "machines/CMachine.h"
#include "machines/CMachineList.h"
#include "session/CSessionLoopRunner.h"
#include "session/CSocketTovi.h"

#include <QCoreApplication>
#include <QStringList>
#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

class SessionFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!QCoreApplication::instance())
            app = new QCoreApplication(argc, argv);
    }

    void SetUp() override
    {
        runner.SetTimeouts(kTimeouts);
        runner.SetStatusObserver([this](const CSessionLoopRunner::Row& row) {
            history.append(row.address.ToText() + u' ' + row.status);
        });
    }

    // A device on 127.0.0.(index+1) and its machine record. The first device picks the port.
    CFakeDevice& AddDevice()
    {
        const int index = int(devices.size());
        const CIpAddress address = CIpAddress::FromOctets(127, 0, 0, quint8(index + 1));
        devices.push_back(std::make_unique<CFakeDevice>(QHostAddress(address.Value()), port));
        EXPECT_TRUE(devices.back()->IsListening());
        if (port == 0) {
            port = devices.back()->Port();
            runner.SetPort(port);
        }
        AddMachine(address);
        return *devices.back();
    }

    CMachine& AddMachine(CIpAddress address)
    {
        records.emplace_back(address, true);
        machines.append(&records.back());
        return records.back();
    }

    // Runs a session over every machine with the operation, and the test's own set-up after it.
    bool Run(SessionOperation operation, const QString& password = QString(),
             const CSessionLauncher::Configure& more = {})
    {
        return runner.Run(machines, password, [&](CSocketTovi& session) {
            session.SetOperation(operation);
            if (operation == SessionOperation::Restart)
                session.SetRestartParameter(4);
            if (more)
                more(session);
        });
    }

    QString Status(int row) const { return runner.Rows().value(row).status; }

    // Short limits: a silent device ends in "Timeout" within a fraction of a second.
    static constexpr SessionTimeouts kTimeouts{600, 600, 20};

    quint16 port = 0;
    std::vector<std::unique_ptr<CFakeDevice>> devices;
    std::deque<CMachine> records;
    CMachineList machines;
    CSessionLoopRunner runner;
    QStringList history; // "address status" for every status change, in order

    static inline int argc = 1;
    static inline char name[] = "test_session";
    static inline char* argv[] = {name, nullptr};
    static inline QCoreApplication* app = nullptr;
};
