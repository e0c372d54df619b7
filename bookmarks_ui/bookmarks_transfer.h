#pragma once

#include "storage/bookmarks_store.h"

/// What a bookmarks file offers for import: its http and https bookmarks, or the text key of the reason it is
/// refused ("bm.import.bad": not a JSON list of bookmark objects; "bm.import.toomany": more than
/// kMaxImportedBookmarks entries).
struct BookmarksImport {
    QList<Bookmark> bookmarks;
    const char* refusal = nullptr;
};

constexpr int kMaxImportedBookmarks = 20000;
constexpr qint64 kMaxBookmarksFileSize = 16 * 1024 * 1024;

/// Reads the bookmarks file format: a JSON array of objects with a string "url" and an optional string "title".
/// Entries with an address other than http or https are left out.
BookmarksImport readBookmarksImport(const QByteArray& bytes);
