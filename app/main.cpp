/*
 * Constructs the application from the command line; InitInstance's result becomes the exit code.
 */
#include "app/CtoviconfApp.h"

int main(int argc, char** argv)
{
    CtoviconfApp app(argc, argv);
    return app.InitInstance();
}
