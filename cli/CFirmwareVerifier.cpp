/*
 * Polls a machine after a firmware update until it reports the version named by the file, or until
 * the wait runs out. Start arms the single-shot next timer, which calls Ask. Ask builds a fresh
 * poll session for the one machine, and when that session finishes, Answered runs. Answered either
 * calls Finish or re-arms next. The session's SetStatus and SetFailureStatus calls set the flag
 * and the error that Answered reads.
 */
#include "cli/CFirmwareVerifier.h"

#include "machines/CMachine.h"
#include "session/CSocketTovi.h"

#include <QFileInfo>
#include <QRegularExpression>

QString CFirmwareVerifier::Expected::Text() const
{
    if (!known)
        return QStringLiteral("unknown");
    QString text = QStringLiteral("%1v%2r%3").arg(major).arg(minor).arg(release);
    return suffix.isEmpty() ? text : text + u'-' + suffix;
}

CFirmwareVerifier::Expected CFirmwareVerifier::FromFileName(const QString& path)
{
    // Only the file's name is matched, from its start, and the version must be followed by a dot
    // or by the end. So "CPU_5v3r1-R.zip" gives 5, 3, 1 and "R", and a name without the CPU_ or
    // RPI_ prefix stays unknown.
    static const QRegularExpression release(
        QStringLiteral("^(?:CPU|RPI)_(\\d{1,4})v(\\d{1,4})r(\\d{1,4})(?:-([A-Za-z0-9]{1,32}))?(?:\\.|$)"),
        QRegularExpression::CaseInsensitiveOption);
    Expected expected;
    const QRegularExpressionMatch match = release.match(QFileInfo(path).fileName());
    if (!match.hasMatch())
        return expected;
    expected.known = true;
    expected.major = match.captured(1).toInt();
    expected.minor = match.captured(2).toInt();
    expected.release = match.captured(3).toInt();
    expected.suffix = match.captured(4);
    return expected;
}

bool CFirmwareVerifier::Matches(const Expected& expected, const CMachine& machine)
{
    if (!expected.known)
        return false; // nothing to compare with: never a pass
    return machine.fwMajor == expected.major && machine.fwMinor == expected.minor &&
           machine.fwRelease == expected.release &&
           (expected.suffix.isEmpty() || machine.fwSuffix.compare(expected.suffix, Qt::CaseInsensitive) == 0);
}

CFirmwareVerifier::CFirmwareVerifier(CMachine& machine, Expected expected, Timing timing, quint16 port,
                                     QObject* parent)
    : QObject(parent), machine(machine), expected(std::move(expected)), timing(timing), port(port)
{
    next.setSingleShot(true);
    connect(&next, &QTimer::timeout, this, &CFirmwareVerifier::Ask);
    // The session's time-out check runs every tenth of the reply time, held between 10 and 500 ms.
    // With replyMs 1000 it runs every 100 ms.
    check.setInterval(qBound(10, timing.replyMs / 10, 500));
    connect(&check, &QTimer::timeout, this, [this] {
        if (session)
            session->CheckTimeout();
    });
}

CFirmwareVerifier::~CFirmwareVerifier() = default;

void CFirmwareVerifier::Start(Done whenDone)
{
    done = std::move(whenDone);
    clock.start();
    next.start(qMin(timing.firstPollMs, timing.waitMs));
}

void CFirmwareVerifier::Ask()
{
    // It is cleared before each question, so an "Up" from an earlier session cannot count.
    answered = false;
    // The reply time is cut to what is left of the wait, with a floor of 100 ms. With 300 ms left
    // and replyMs 1000, the question gets 300 ms.
    const qint64 left = timing.waitMs - clock.elapsed();
    SessionTimeouts timeouts;
    timeouts.reply = int(qBound<qint64>(100, left, qint64(timing.replyMs)));
    timeouts.connect = timeouts.reply;
    timeouts.checkPeriod = check.interval();
    session = std::make_unique<CSocketTovi>(*this);
    session->SetPort(port);
    session->SetTimeouts(timeouts);
    session->SetOperation(SessionOperation::Poll);
    session->Enqueue(CMachineList{&machine});
    connect(session.get(), &CSocketTovi::finished, this, &CFirmwareVerifier::Answered, Qt::QueuedConnection);
    check.start();
    session->ConnectNext(0);
}

void CFirmwareVerifier::Answered()
{
    check.stop();
    session.reset();
    const QString running = machine.FirmwareText();
    if (answered && Matches(expected, machine)) {
        Finish(true, QStringLiteral("Verified: runs %1, expected %2").arg(running, expected.Text()));
        return;
    }
    // Gives up when one more interval would reach the wait. With waitMs 120000 and an interval of
    // 500, a reply at 119600 ms ends the wait.
    if (clock.elapsed() + timing.pollIntervalMs >= timing.waitMs) {
        // Rounds up to whole seconds: 120000 ms gives 120 and 1500 ms gives 2.
        const int seconds = (timing.waitMs + 999) / 1000;
        if (answered)
            Finish(false,
                   QStringLiteral("Verify failed: runs %1, expected %2").arg(running, expected.Text()));
        else
            Finish(false, QStringLiteral("Verify failed: no answer within %1 s%2")
                              .arg(seconds)
                              .arg(lastError.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(lastError)));
        return;
    }
    next.start(timing.pollIntervalMs);
}

void CFirmwareVerifier::Finish(bool ok, const QString& text)
{
    if (done) {
        // The callback is moved out and cleared before it is called, so a later call to Finish
        // does nothing.
        Done call = std::move(done);
        done = nullptr;
        call(ok, text);
    }
}

void CFirmwareVerifier::SetStatus(const CMachine*, const QString& text)
{
    if (text == u"Up")
        answered = true;
}

void CFirmwareVerifier::SetFailureStatus(const CMachine*, const QString& text)
{
    lastError = text;
}
