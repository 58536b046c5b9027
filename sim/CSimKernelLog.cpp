/*
 * Builds a fake kernel log by cycling eight fixed messages. Each line carries a time stamp that
 * grows by 1,237 microseconds per line, plus the host name and system ID. Lines are appended until
 * the size is reached, and the last one is cut.
 */
#include "sim/CSimKernelLog.h"

#include "sim/CSimMachine.h"

#include <algorithm>

QByteArray CSimKernelLog::Text(const CSimMachine& machine, qsizetype size)
{
    static const char* const messages[] = {
        "Booting Linux on physical CPU 0x0",
        "Machine model: TOVI controller",
        "eth0: link up, 100Mbps, full-duplex",
        "zlrt: runtime started",
        "zlrt: application loaded",
        "rtc: setting system clock",
        "watchdog: heartbeat 60 s",
        "io: link to the I/O processor up",
    };
    // A negative size gives empty text.
    size = std::clamp<qsizetype>(size, 0, kMaxSize);
    QByteArray text;
    text.reserve(size);
    const QByteArray host = machine.hostName.toUtf8();
    const QByteArray id = machine.systemId.toUtf8();
    for (qint64 n = 0; text.size() < size; ++n) {
        const qint64 micros = n * 1237 + 11;
        text += QByteArray("<6>[") + QByteArray::number(micros / 1000000).rightJustified(5, ' ') + '.' +
                QByteArray::number(micros % 1000000).rightJustified(6, '0') + "] " + host + " (" + id +
                "): " + messages[n % std::size(messages)] + '\n';
    }
    text.truncate(size);
    return text;
}
