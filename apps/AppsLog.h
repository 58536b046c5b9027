#pragma once

#include <QLoggingCategory>

// Developer diagnostics of the application-file code. Never given key material or pass phrases.
Q_DECLARE_LOGGING_CATEGORY(lcApps)
