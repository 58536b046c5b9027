// The main window's help: the Help menu (the manual in the browser, About), the context menu from the
// keyboard, and the network list's selection kept across a refresh.

#include "app/CtoviconfDlg.h"
#include "machines/gui/CMachinesListCtrl.h"
#include "platform/COperatorPrompt.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QUrl>
#include <openssl/crypto.h>

// Resolves the manual relative to the executable's folder, as
// ../share/doc/toviconf/manual/index.html. When that file exists, the cleaned path is returned.
// Otherwise the source-tree path fixed at build time through TOVICONF_SOURCE_DIR is returned
// without a check, and ShowManual reports it if it is missing.
QString CtoviconfDlg::ManualPathInstalled()
{
    // Installed: <prefix>/bin/toviconf and <prefix>/share/doc/toviconf/manual; in the build tree, the
    // source tree's docs.
    const QString installed =
        QDir(QCoreApplication::applicationDirPath()).filePath(u"../share/doc/toviconf/manual/index.html"_qs);
    if (QFileInfo::exists(installed))
        return QDir::cleanPath(installed);
    return QStringLiteral(TOVICONF_SOURCE_DIR "/docs/manual/index.html");
}

QString CtoviconfDlg::AboutText(const QString& copyright)
{
    QStringList lines;
    if (!copyright.isEmpty())
        lines << copyright;
    lines << u"Build %1"_qs.arg(QStringLiteral(TOVICONF_VERSION))
          << u"Qt %1"_qs.arg(QString::fromLatin1(qVersion()))
          << QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION));
    return lines.join(u'\n');
}

void CtoviconfDlg::BuildHelpMenu()
{
    QMenu* help = menuBar()->addMenu(u"&Help"_qs);
    QAction* manual = help->addAction(u"Manual"_qs, this, &CtoviconfDlg::ShowManual);
    manual->setShortcut(QKeySequence(Qt::Key_F1));
    // With the application context, F1 triggers while any window of the application is active, not
    // only this one.
    manual->setShortcutContext(Qt::ApplicationShortcut);
    addAction(manual); // the key works whether or not the menu bar is shown
    help->addAction(u"About %1"_qs.arg(programName), this, &CtoviconfDlg::ShowAbout);

    // The context menu from the keyboard (the Menu key reaches the lists as a context-menu event).
    auto* keyboardMenu = new QAction(this);
    // The action has no text and sits in no menu, so Shift+F10 reaches it only because it is added
    // to the window below.
    keyboardMenu->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10));
    connect(keyboardMenu, &QAction::triggered, this, &CtoviconfDlg::ShowContextMenuFromKeyboard);
    addAction(keyboardMenu);
}

void CtoviconfDlg::ShowManual()
{
    // A manual path set in the environment takes precedence; an empty one means the installed or
    // source-tree manual.
    const QString path = environment.manualPath.isEmpty() ? ManualPathInstalled() : environment.manualPath;
    if (!QFileInfo::exists(path)) {
        Prompt().ShowCaptionedMessage(
            u"The manual is not installed: %1 is missing."_qs.arg(QDir::toNativeSeparators(path)),
            u"Manual"_qs, COperatorPrompt::Icon::Warning);
        return;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    // An openUrl function set in the environment is used instead of the desktop services.
    const bool opened = environment.openUrl ? environment.openUrl(url) : QDesktopServices::openUrl(url);
    if (!opened)
        Prompt().ShowCaptionedMessage(
            u"No web browser could be started. Open the manual in a browser:\n\n%1"_qs.arg(url.toString()),
            u"Manual"_qs, COperatorPrompt::Icon::Warning);
}

void CtoviconfDlg::ShowContextMenuFromKeyboard()
{
    CMachinesListCtrl* list = nullptr;
    // Focus in the list or in any child of it counts. If both lists qualify, localList is checked
    // last and wins.
    for (CMachinesListCtrl* candidate : {userList, localList}) {
        if (candidate->hasFocus() || candidate->isAncestorOf(QApplication::focusWidget()))
            list = candidate;
    }
    // With no list focused, the menu goes to the current list, or to localList when there is none.
    if (!list)
        list = currentList ? currentList.data() : localList;
    SetCurrentList(list);
    // Below the current row, else at the list's top left.
    QPoint at(8, 8);
    const QModelIndex current = list->currentIndex();
    // Without a valid current row or rectangle, the menu keeps the (8, 8) point of the viewport.
    if (current.isValid() && list->visualRect(current).isValid())
        at = list->visualRect(current).bottomLeft() + QPoint(8, 0);
    std::unique_ptr<QMenu> menu = BuildContextMenu();
    // exec blocks until the menu closes; the unique_ptr then deletes the menu.
    menu->exec(list->viewport()->mapToGlobal(at));
}

// Each row of localList whose key is in reselect and is not yet selected is added to the
// selection, and its key is dropped. Keys with no row stay for a later refresh. Rows that are
// already selected keep their key. Select adds to the existing selection rather than replacing it.
void CtoviconfDlg::ReselectAnswered()
{
    if (reselect.isEmpty())
        return;
    QItemSelection selection;
    for (int row = 0; row < localList->RowCount(); ++row) {
        const CMachine* machine = localList->RecordAt<CMachine>(row);
        if (!machine || !reselect.contains(SelectionKey(*machine)) || localList->IsRowSelected(row))
            continue;
        // removeAll drops every copy of the key. A second row with the same key then no longer
        // matches, so only the first such row is selected.
        reselect.removeAll(SelectionKey(*machine));
        selection.select(localList->Model()->index(row, 0),
                         localList->Model()->index(row, localList->ColumnCount() - 1));
    }
    if (!selection.isEmpty())
        localList->selectionModel()->select(selection,
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// The key is the system id, a slash and the port, or the address text when there is no system id.
// For example, system id ab with port 22 gives "ab/22".
QString CtoviconfDlg::SelectionKey(const CMachine& machine)
{
    return machine.systemId.isEmpty() ? machine.address.ToText()
                                      : machine.systemId + u'/' + QString::number(machine.port);
}
