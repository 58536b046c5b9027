#pragma once

#include "session/CRestartExpectation.h"
#include "session/CSessionRunner.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtGlobal>
#include <functional>
#include <memory>

class CMachine;
class CSocketTovi;

// After an operation restarted a machine, waits until it answers the info request again and checks what it
// then reports against what was sent. It asks every `pollIntervalMs` until the machine runs the expected
// version or the wait is over; a machine that answers with another version is asked again until then, since
// it may not have gone down yet. Its texts: "Ok. Running 5v3r1-R.", "Ok. Running Press 2.0.", "Ok. Back.",
// "Back, version not checked", "Still runs 5v2r14-R", "Restarted, not back after 180 s".
class CRestartProof : public QObject, public CSessionRunner
{
    Q_OBJECT

public:
    struct Timing
    {
        int waitMs = 180000;   // the whole wait
        int firstPollMs = 500; // before the first question: the machine is going down
        int pollIntervalMs = 500;
        int replyMs = 2000; // each question's reply and connection time-out, at the least

        // The timing for a machine whose slowest reply in its session took `slowestReplyMs`: each question
        // waits at least three times that, so that a slow machine that is back is not taken for one
        // that is not.
        Timing ForReplyTime(int slowestReplyMs) const
        {
            Timing fitted = *this;
            fitted.replyMs = qMax(replyMs, int(qMin<qint64>(3 * qint64(slowestReplyMs), waitMs)));
            return fitted;
        }
    };

    using Done = std::function<void(bool ok, const QString& text)>;

    CRestartProof(CMachine& machine, CRestartExpectation expectation, Timing timing, quint16 port,
                  QObject* parent = nullptr);
    ~CRestartProof() override;

    // Starts waiting; `done` is called once, from the event loop, with the verdict and the row's text.
    void Start(Done done);
    // Stops asking; `done` is not called.
    void Stop();

    // Whether the machine's description shows what was expected; never when nothing can be checked.
    static bool Matches(const CRestartExpectation& expectation, const CMachine& machine);
    // The application a machine reports: its name without ".zlk" and its version ("Press 2.0").
    static QString RunningApplication(const CMachine& machine);
    // The row's text while it waits.
    static QString WaitingText();
    // Whether a row's text is one a passed check ends with.
    static bool IsPassText(QStringView text);

private:
    void Ask();
    void Answered();
    void Finish(bool ok, const QString& text);
    QString Running() const;

    void SetStatus(const CMachine* machine, const QString& text) override;
    void SetFailureStatus(const CMachine*, const QString&) override {}
    void AddProgress(int) override {}
    void CompleteProgress() override {}

    CMachine& machine;
    CRestartExpectation expectation;
    Timing timing;
    quint16 port;
    Done done;
    QElapsedTimer clock;
    QTimer next;
    QTimer check;
    std::unique_ptr<CSocketTovi> session;
    bool answered = false; // the last question got the machine's description
};
