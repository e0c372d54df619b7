#pragma once

#include <QString>
#include <QUrl>

#include <functional>

/// The address bar's decision for the typed text: an http or https address is loaded (upgraded to https when
/// `httpsOnly`), anything else becomes `searchUrlFor` of the text, and a result that cannot be shown as a page
/// (invalid, empty, "about:") gives `newTabPage`. Blank text gives an empty URL: nothing is loaded.
QUrl addressBarTarget(const QString& typed, bool httpsOnly, const QUrl& newTabPage,
                      const std::function<QUrl(const QString&)>& searchUrlFor);
