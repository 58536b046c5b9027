/*
 * Start arms the single-shot timer `next`. Each timeout runs Ask, which builds a fresh poll
 * session for the one machine and starts `check` to drive its time-outs. The session's "Up" status
 * marks the question answered. Its finished signal reaches Answered, which drops the session and
 * then passes, asks again or fails. Finish hands the verdict to `done` at most once, and Stop
 * clears `done` so no verdict is given.
 */
#include "session/CRestartProof.h"

#include "machines/CMachine.h"
#include "session/CSocketTovi.h"

CRestartProof::CRestartProof(CMachine& machine, CRestartExpectation expectation, Timing timing, quint16 port,
                             QObject* parent)
    : QObject(parent), machine(machine), expectation(std::move(expectation)), timing(timing), port(port)
{
    next.setSingleShot(true);
    connect(&next, &QTimer::timeout, this, &CRestartProof::Ask);
    // One tenth of the reply time, kept between 10 and 500 ms: 2000 gives 200 and 6000 gives 500.
    check.setInterval(qBound(10, timing.replyMs / 10, 500));
    connect(&check, &QTimer::timeout, this, [this] {
        if (session)
            session->CheckTimeout();
    });
}

CRestartProof::~CRestartProof() = default;

QString CRestartProof::WaitingText()
{
    return QStringLiteral("Restarted. Waiting for it to answer...");
}

bool CRestartProof::IsPassText(QStringView text)
{
    return (text.startsWith(u"Ok. Running ") && text.endsWith(u'.')) || text == u"Ok. Back." ||
           text == u"Back, version not checked";
}

QString CRestartProof::RunningApplication(const CMachine& machine)
{
    QString name = machine.config;
    // ".zlk" is removed in any case: "Press.ZLK" at version "2.0" gives "Press 2.0".
    if (name.endsWith(u".zlk", Qt::CaseInsensitive))
        name.chop(4);
    if (machine.appVersion.isEmpty())
        return name;
    return name.isEmpty() ? machine.appVersion : name + u' ' + machine.appVersion;
}

bool CRestartProof::Matches(const CRestartExpectation& expectation, const CMachine& machine)
{
    if (!expectation.Checks())
        return false;
    if (expectation.kind == CRestartExpectation::Firmware)
        return expectation.firmware.RunsOn(machine);
    QString name = machine.config;
    if (name.endsWith(u".zlk", Qt::CaseInsensitive))
        name.chop(4);
    // The version must match exactly; the name is compared only when an expected name was given.
    return machine.appVersion == expectation.appVersion &&
           (expectation.appName.isEmpty() || name.compare(expectation.appName, Qt::CaseInsensitive) == 0);
}

void CRestartProof::Start(Done whenDone)
{
    done = std::move(whenDone);
    clock.start();
    // The first question is never later than the whole wait.
    next.start(qMin(timing.firstPollMs, timing.waitMs));
}

void CRestartProof::Stop()
{
    done = nullptr;
    next.stop();
    check.stop();
    if (session)
        session->Close();
}

void CRestartProof::Ask()
{
    answered = false;
    const qint64 left = timing.waitMs - clock.elapsed();
    SessionTimeouts timeouts;
    // The time left, kept between 100 ms and replyMs: with 50 ms left, or a negative remainder,
    // the question still waits 100 ms.
    timeouts.reply = int(qBound<qint64>(100, left, qint64(timing.replyMs)));
    timeouts.connect = timeouts.reply;
    timeouts.checkPeriod = check.interval();
    // The proof is the session's runner, so the session's statuses reach SetStatus here.
    session = std::make_unique<CSocketTovi>(*this);
    session->SetPort(port);
    session->SetTimeouts(timeouts);
    session->SetOperation(SessionOperation::Poll);
    session->Enqueue(CMachineList{&machine});
    // Queued, so Answered, which destroys the session, runs after the finished emission has
    // returned.
    connect(session.get(), &CSocketTovi::finished, this, &CRestartProof::Answered, Qt::QueuedConnection);
    check.start();
    session->ConnectNext(0);
}

QString CRestartProof::Running() const
{
    return expectation.kind == CRestartExpectation::Application ? RunningApplication(machine)
                                                                : CFirmwareRelease::RunningText(machine);
}

void CRestartProof::Answered()
{
    check.stop();
    session.reset();
    // A machine that answered passes when there is no version to compare.
    if (answered && !expectation.Checks()) {
        Finish(true, expectation.kind == CRestartExpectation::Back
                         ? QStringLiteral("Ok. Back.")
                         : QStringLiteral("Back, version not checked"));
        return;
    }
    if (answered && Matches(expectation, machine)) {
        Finish(true, QStringLiteral("Ok. Running %1.").arg(Running()));
        return;
    }
    // Asks again only if one more interval fits: 179600 + 500 is not below 180000, so the run ends
    // here.
    if (clock.elapsed() + timing.pollIntervalMs < timing.waitMs) {
        next.start(timing.pollIntervalMs);
        return;
    }
    if (answered)
        Finish(false, QStringLiteral("Still runs %1").arg(Running()));
    else
        Finish(false, QStringLiteral("Restarted, not back after %1 s").arg((timing.waitMs + 999) / 1000));
}

void CRestartProof::Finish(bool ok, const QString& text)
{
    if (done) {
        // `done` is moved out and cleared before the call, so a Finish or Stop reached from inside
        // it cannot run it again.
        Done call = std::move(done);
        done = nullptr;
        call(ok, text);
    }
}

void CRestartProof::SetStatus(const CMachine*, const QString& text)
{
    if (text == u"Up")
        answered = true;
}
