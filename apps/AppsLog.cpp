/*
 * Defines lcApps; its debug and info messages are off by default.
 */
#include "apps/AppsLog.h"

Q_LOGGING_CATEGORY(lcApps, "toviconf.apps", QtWarningMsg)
