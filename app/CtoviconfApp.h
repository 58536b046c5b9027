#pragma once

#include <QApplication>

// The application object: the organisation the desktop settings live under, then the main window,
// run until it closes.
class CtoviconfApp : public QApplication
{
public:
    CtoviconfApp(int& argc, char** argv);

    // Runs the program; the exit code.
    int InitInstance();
};
