/*
 * Defines the discovery category with warnings and above on by default, so its debug messages stay
 * silent unless logging rules enable them.
 */
#include "discovery/DiscoveryLog.h"

Q_LOGGING_CATEGORY(lcDiscovery, "toviconf.discovery", QtWarningMsg)
