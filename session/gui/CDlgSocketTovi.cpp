#include "session/gui/CDlgSocketTovi.h"

#include "session/CSocketTovi.h"
#include "session/gui/DialogControls.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

CDlgSocketTovi::CDlgSocketTovi(const CMachineList& machines, const QString& password, QWidget* parent)
    : QDialog(parent), session(std::make_unique<CSocketTovi>(rows)), password(password)
{
    setWindowTitle(QStringLiteral("Synchronising..."));
    session->Enqueue(machines.Distinct()); // one row and one turn per machine

    using DialogControls::Numbered;
    statusList = Numbered(new QTreeView(this), IdStatusList);
    statusList->setModel(&rows);
    statusList->setRootIsDecorated(false);
    statusList->setItemsExpandable(false);
    statusList->setSortingEnabled(false);
    statusList->setUniformRowHeights(true);
    statusList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    statusList->header()->setSectionsClickable(false);
    statusList->header()->setStretchLastSection(false);
    statusList->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    statusList->setColumnWidth(CRunnerStatusModel::MachineColumn, kMachineColumnWidth);
    statusList->setColumnWidth(CRunnerStatusModel::StatusColumn, kStatusColumnWidth);

    progressBar = Numbered(new QProgressBar(this), IdProgress);
    progressBar->setTextVisible(false);
    progressBar->setRange(0, 1); // set when the window opens
    progressBar->setValue(0);
    connect(&rows, &CRunnerStatusModel::progressChanged, this, [this](int position, int maximum) {
        // A run of no machines shows a full bar, not a busy one.
        progressBar->setRange(0, qMax(maximum, 1));
        progressBar->setValue(maximum == 0 ? 1 : position);
    });

    // Enter does not cancel a run by accident; once the run is over it confirms the "OK".
    button = Numbered(new QPushButton(QStringLiteral("Cancel"), this), IdButton);
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, &QDialog::reject);

    // The list takes the window's growth; the bar widens along the bottom, the button keeps its corner.
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(progressBar, 1);
    bottom->addWidget(button);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(statusList, 1);
    layout->addLayout(bottom);
    setSizeGripEnabled(true);
    resize(kMachineColumnWidth + kStatusColumnWidth + 40, 260);

    connect(&timer, &QTimer::timeout, this, &CDlgSocketTovi::Tick);
}

CDlgSocketTovi::~CDlgSocketTovi()
{
    timer.stop();
    session.reset();
}

void CDlgSocketTovi::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!started)
        Start();
}

void CDlgSocketTovi::Start()
{
    started = true;
    session->SetPassword(password);
    rows.SetMachines(session->Queue());
    session->ConnectNext(0);
    timer.start(session->Timeouts().checkPeriod);
}

void CDlgSocketTovi::Tick()
{
    if (!session)
        return;
    session->CheckTimeout();
    if (!session->IsFinished())
        return;
    button->setText(QStringLiteral("OK"));
    button->setDefault(true);
    success = !session->LoginFailed();
    timer.stop();
}

void CDlgSocketTovi::done(int result)
{
    // The session ends with the window, wherever it stands: nothing more is sent.
    timer.stop();
    session.reset();
    QDialog::done(result);
}
