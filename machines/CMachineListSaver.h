#pragma once

#include <QObject>
#include <QString>

class CMachineMap;

// Keeps a machine list's file current. Coalesces the saves of one event-loop turn (a burst of replies
// from kept machines) into one write at the end of the turn; the file on disk is complete and current
// whenever control is back in the event loop, and at destruction (a pending save is flushed). An empty
// path saves nothing. The map must outlive the saver (declare the saver after the map it saves).
class CMachineListSaver : public QObject
{
    Q_OBJECT

public:
    CMachineListSaver(const QString& path, const CMachineMap& map, QObject* parent = nullptr);
    ~CMachineListSaver() override;

    // Schedules one save at the end of the current turn; further requests in the same turn join it.
    void RequestSave();
    // Saves immediately, cancelling a pending save. True when the file was written (or there is no path).
    bool SaveNow();
    bool IsPending() const { return pending; }
    const QString& Path() const { return path; }
    // Files written so far (for tests and diagnostics).
    int SaveCount() const { return saveCount; }

private:
    void SavePending();

    QString path;
    const CMachineMap& map;
    bool pending = false;
    int saveCount = 0;
};
