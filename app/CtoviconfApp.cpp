#include "app/CtoviconfApp.h"

#include "app/CtoviconfDlg.h"
#include "platform/CTerminationSignals.h"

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
    // SIGINT, SIGTERM and SIGHUP (a logout) leave every event loop, dialogs' included; the window then
    // goes as when it is closed, its settings saved and its temporary files removed, and the program
    // ends by the signal.
    CTerminationSignals termination;
    connect(&termination, &CTerminationSignals::received, this,
            [](int signal) { QCoreApplication::exit(128 + signal); });
    int code = 0;
    {
        CtoviconfDlg window;
        if (!window.Create())
            return 1;
        window.Initialise();
        window.show();
        code = exec();
    }
    CTerminationSignals::EndAsSignalled();
    return code;
}
