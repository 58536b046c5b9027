#pragma once

#include "session/CSessionRunner.h"
#include "session/SessionTypes.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

class CMachine;
class CSocketTovi;

// After a firmware update, waits until the machine answers the info request again and compares the
// firmware it then runs with the version the file's name gives. It asks every `pollInterval` until the
// machine runs that version or the wait is over; a machine that is back with another version is asked
// again until then, since it may not have gone down yet.
class CFirmwareVerifier : public QObject, public CSessionRunner
{
    Q_OBJECT

public:
    // The release a firmware file's name gives, "CPU_5v3r1-R.zip" or "RPI_4v2r0.zip": numbers and,
    // when the name has one, the suffix. None for other names (the boards' HEX files).
    struct Expected
    {
        bool known = false;
        int major = 0;
        int minor = 0;
        int release = 0;
        QString suffix;
        QString Text() const;
    };
    static Expected FromFileName(const QString& path);
    // Whether the machine runs the expected version; never when none is known.
    static bool Matches(const Expected& expected, const CMachine& machine);

    struct Timing
    {
        int waitMs = 120000;   // the whole wait
        int firstPollMs = 500; // before the first question: the machine is going down
        int pollIntervalMs = 500;
        int replyMs = 1000; // each question's reply and connection time-out
    };

    using Done = std::function<void(bool ok, const QString& text)>;

    CFirmwareVerifier(CMachine& machine, Expected expected, Timing timing, quint16 port,
                      QObject* parent = nullptr);
    ~CFirmwareVerifier() override;

    // Starts waiting; `done` is called once with the verdict and the text for the machine's row.
    void Start(Done done);

private:
    void Ask();
    void Answered();
    void Finish(bool ok, const QString& text);

    void SetStatus(const CMachine* machine, const QString& text) override;
    void SetFailureStatus(const CMachine* machine, const QString& text) override;
    void AddProgress(int) override {}
    void CompleteProgress() override {}

    CMachine& machine;
    Expected expected;
    Timing timing;
    quint16 port;
    Done done;
    QElapsedTimer clock;
    QTimer next;
    QTimer check;
    std::unique_ptr<CSocketTovi> session;
    bool answered = false; // the last question got the machine's description
    QString lastError;
};
