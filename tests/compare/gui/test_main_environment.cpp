/*
 * Sets up this GUI test binary by expanding the shared test environment macro.
 */
#include "ui/GuiTestEnvironment.h"

TOVICONF_GUI_TEST_ENVIRONMENT;
