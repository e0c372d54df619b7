#pragma once

#include <QString>

/// Opens a folder in the desktop's file manager.
void openFolder(const QString& folder);
/// Shows a file in the desktop's file manager with the file selected where the file manager can do that, else
/// opens the folder that holds it.
void showFileInFolder(const QString& filePath);
/// Opens a file with the desktop's default application for its type.
void openFile(const QString& filePath);
