#pragma once

#include "storage/bookmarks_store.h"

#include <QJsonArray>

/// The pins of the new-tab page: with the store locked, first the unlock pin ("ruvo://unlock" with the text
/// `lockedText`); then the http and https bookmarks in the store's order, 16 rows in all at most. Each row is
/// {"u": link target, "t": link text}, the text being the title (or the address when there is none) cut to 32
/// characters.
QJsonArray pinRows(const QList<Bookmark>& bookmarks, bool locked, const QString& lockedText);
/// The page script that replaces the content of the element "pins" by one link per row.
QString pinScript(const QJsonArray& rows);
