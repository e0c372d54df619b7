#pragma once

#include <QString>

/// A file name from outside (a server's suggestion) reduced to one plain name that stays inside the folder it is
/// saved in: only its last path part, without control characters, NUL or characters that some file systems reject,
/// no leading dots (no hidden files), no trailing dots or blanks, no device names such as "CON" or "nul.txt", at most
/// 200 bytes of UTF-8 with the extension kept. A name with nothing left becomes `fallback`.
QString safeFileName(const QString& suggested, const QString& fallback = QStringLiteral("download"));

/// Creates a new, empty file for `name` inside `folder`: `name` itself when no file (or link) of that name exists,
/// else "stem (1).ext", "stem (2).ext" and so on. Creation is exclusive, so an existing file is never reused or
/// overwritten, even one that appears meanwhile. Returns the full path, or an empty string when the folder cannot
/// take a new file.
QString reserveUniqueFile(const QString& folder, const QString& name);
