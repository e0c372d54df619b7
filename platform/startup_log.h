#pragma once

#include <QString>

/// Appends one UTF-8 line to "ruvo-startup.log" in the temporary folder when RUVO_STARTUP_LOG is exactly "1".
void startupLog(const QString& text);
