#pragma once

#include <QLoggingCategory>

// Developer diagnostics of discovery and its sockets ("toviconf.discovery").
Q_DECLARE_LOGGING_CATEGORY(lcDiscovery)
