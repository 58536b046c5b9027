#pragma once

#include "machines/CMachineList.h"
#include "session/CRunnerStatusModel.h"

#include <QDialog>
#include <QTimer>
#include <memory>

class CSocketTovi;
class QProgressBar;
class QPushButton;
class QTreeView;

// The runner, "Synchronising...": a modal window that owns one session and shows a row per queued
// machine with its status, a progress bar, and one button that reads "Cancel" while the session works
// and "OK" once every machine has been served. Closing it at any point (the button, the close box,
// Escape) ends the session at once: the connection is closed and no later machine is contacted.
//
// The caller builds it with the machines and the password, sets the operation kind and inputs on
// Session(), runs it with exec() and then reads Success().
class CDlgSocketTovi : public QDialog
{
    Q_OBJECT

public:
    enum ControlId : int
    {
        IdButton = 2,
        IdProgress = 1001,
        IdStatusList = 1003,
    };
    static constexpr int kMachineColumnWidth = 100;
    static constexpr int kStatusColumnWidth = 350;

    CDlgSocketTovi(const CMachineList& machines, const QString& password, QWidget* parent = nullptr);
    ~CDlgSocketTovi() override;

    // The session of this run; none once the window has closed.
    CSocketTovi* Session() const { return session.get(); }
    // True once the session has served every machine with no login refused; never for a run the
    // operator closed first.
    bool Success() const { return success; }

    const CRunnerStatusModel& Rows() const { return rows; }
    QTreeView* StatusList() const { return statusList; }
    QProgressBar* ProgressBar() const { return progressBar; }
    QPushButton* Button() const { return button; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Start();
    void Tick();

    CRunnerStatusModel rows;
    std::unique_ptr<CSocketTovi> session;
    QString password;
    bool success = false;
    bool started = false;
    QTimer timer;
    QTreeView* statusList = nullptr;
    QProgressBar* progressBar = nullptr;
    QPushButton* button = nullptr;
};
