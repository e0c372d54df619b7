#pragma once

#include "storage/vault_store.h"

#include <QUrl>

#include <optional>

/// A double-quoted JavaScript string literal for the text: JSON's escaping, plus U+2028 and U+2029, which JSON
/// allows raw but older JavaScript treats as line ends.
QString jsStringLiteral(const QString& text);

/// The saved login to fill into a page: the only entry whose site is the page's host (letter case ignored, no
/// subdomains). An HTTPS page matches any entry of its host; a plain-HTTP page only entries saved for plain HTTP
/// ("http://host"), since anyone on the way can read what such a page receives. Other schemes never match. Two or
/// more candidates give nothing.
std::optional<VaultEntry> autofillEntry(const QList<VaultEntry>& entries, const QUrl& pageUrl);

/// The script that puts the login into the first user-name field and the first password field of the top
/// document, and tells page scripts through an "input" event. It does nothing unless the document still has the
/// origin of `pageUrl`, so a page that navigated away meanwhile gets nothing.
QString autofillScript(const VaultEntry& entry, const QUrl& pageUrl);
