#include "app/CtoviconfApp.h"

#include "app/CtoviconfDlg.h"

CtoviconfApp::CtoviconfApp(int& argc, char** argv) : QApplication(argc, argv)
{
    setOrganizationName(u"Korvane Ltd"_qs);
    setApplicationName(u"toviconf"_qs);
    // Lets a Wayland desktop match the window with the installed toviconf.desktop and its icon.
    setDesktopFileName(u"toviconf"_qs);
    setQuitOnLastWindowClosed(true);
}

int CtoviconfApp::InitInstance()
{
    CtoviconfDlg window;
    if (!window.Create())
        return 1;
    window.Initialise();
    window.show();
    return exec();
}
