#pragma once

#include <QLoggingCategory>

// Developer diagnostics of the device sessions. Never passwords or digests.
Q_DECLARE_LOGGING_CATEGORY(lcSession)
