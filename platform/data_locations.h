#pragma once

#include <QString>

/// Folder of the INI settings file + "/RuvoBrowser" (~/.config/Ruvo/RuvoBrowser). Not created here.
QString dataRoot();
/// The private runtime folder, made on the way: "$XDG_RUNTIME_DIR/ruvo-browser" when that variable names a folder
/// of this user that only the user may enter (in memory on most systems, and gone at log-out), else
/// ~/.local/share/Ruvo/RuvoBrowser/runtime; when neither can be made, a per-process temporary folder removed at
/// exit. Empty when no usable folder exists. Every place that keeps runtime files (the address socket and its lock,
/// Tor's data folder, the engine's cache and scratch folders) asks here.
QString runtimeFolder();
/// Where runtimeFolder() puts the folder, without making anything: for readers that must leave no trace.
QString runtimeFolderPath();
/// The runtime folder on the disk (~/.local/share/Ruvo/RuvoBrowser/runtime), which older versions always used and
/// which serves when there is no private session runtime folder.
QString diskRuntimeFolder();
/// The user-scope INI file of organisation "Ruvo", application "RuvoBrowser".
QString iniFilePath();
