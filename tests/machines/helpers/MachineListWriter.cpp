// machine_list_writer PATH: loads the machine list at PATH (when there is one), then keeps adding machines
// and saving the whole list, as the user list does, until it is killed. The crash-safety test kills it at
// random moments and reads what is left. Exit codes: 2 usage, 3 the list could not be read, 4 a save failed.

#include "base/CGXml.h"
#include "machines/CMachine.h"
#include "machines/CMachineListFile.h"
#include "machines/CMachineMap.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>

namespace {
constexpr qsizetype kMostMachines = 3000;
constexpr qint64 kLifetimeMs = 30000; // never outlive a test that lost track of it
} // namespace

int main(int argc, char** argv)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc != 2) {
        std::fprintf(stderr, "usage: machine_list_writer PATH\n");
        return 2;
    }
    const QString path = QFile::decodeName(argv[1]);
    CMachineMap map;
    uint32_t next = 0x0a000001u;
    if (QFile::exists(path)) {
        QString error;
        if (CMachineListFile::Load(path, map, &error) != XmlOk) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 3;
        }
        for (const CMachineMap::Item& item : map)
            next = std::max(next, item.key.Value() + 1);
    }
    QElapsedTimer clock;
    clock.start();
    for (int round = 0; clock.elapsed() < kLifetimeMs; ++round) {
        for (int i = 0; i < 25 && map.Count() < kMostMachines; ++i, ++next) {
            const CIpAddress address(next);
            CMachine& m = map.Create(address, true);
            m.hostName = QStringLiteral("m") + address.ToText();
            m.systemId = QStringLiteral("00:00:%1").arg(next, 8, 16, QLatin1Char('0'));
            m.ip[0] = address.ToText();
            m.port = 1;
        }
        // Every save differs from the one before.
        (*map.begin()).record->comment = QStringLiteral("round %1 ").repeated(8).arg(round);
        if (!CMachineListFile::Save(path, map))
            return 4;
    }
    return 0;
}
