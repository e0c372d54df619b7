#pragma once

#include "storage/vault_store.h"

#include <QUrl>

#include <optional>

/// The world the fill script runs in: one of its own, so that the password it holds until the user acts is never
/// within reach of the page's scripts (they run in the main world) or of anything else the browser runs in pages.
inline constexpr quint32 kAutofillWorld = 3;

/// A double-quoted JavaScript string literal for the text: JSON's escaping, plus U+2028 and U+2029, which JSON
/// allows raw but older JavaScript treats as line ends.
QString jsStringLiteral(const QString& text);

/// The site under which a login for a page of this address is saved: the whole origin in its shortest form. An
/// HTTPS address on port 443 gives the bare host (the form every version of the vault has used), one on port 80
/// of plain HTTP "http://" and the host, any other port "scheme://host:port". Empty for other schemes and for an
/// address without a host.
QString loginSiteFor(const QUrl& address);

/// The saved login to fill into a page: the only entry saved for the page's origin, that is its scheme, its host
/// (letter case ignored, no subdomains) and its port. A site saved as a bare host ("example.com") stands for HTTPS
/// on port 443, "http://example.com" for plain HTTP on port 80; a site with a port matches that port only. Pages of
/// other schemes never match. Two or more candidates give nothing.
std::optional<VaultEntry> autofillEntry(const QList<VaultEntry>& entries, const QUrl& pageUrl);

/// The fill script, run in kAutofillWorld of the top document of a page of `pageUrl`: it puts the user name into the
/// first user-name field at once, and the password into the first password field only when the user clicks or
/// presses a key in one of the two fields, so that no page script can read the password before the user acts. A
/// character typed into the empty password field is the user's own password: then nothing is filled. Each filled
/// field tells page scripts through an "input" event. A field whose form (or one of its submit buttons) sends to
/// another origin gets nothing, and nothing at all happens unless the document still has the origin of `pageUrl`.
QString autofillScript(const VaultEntry& entry, const QUrl& pageUrl);
