#pragma once

#include <QString>

/// Folder of the INI settings file + "/RuvoBrowser" (~/.config/Ruvo/RuvoBrowser). Not created here.
QString dataRoot();
/// The private runtime folder (~/.local/share/Ruvo/RuvoBrowser/runtime), or, when that cannot be made, a
/// per-process temporary folder removed at exit. Empty when no usable folder exists.
QString runtimeFolder();
/// The user-scope INI file of organisation "Ruvo", application "RuvoBrowser".
QString iniFilePath();
