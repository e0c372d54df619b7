#pragma once

#include <QObject>

class QWebEngineView;
class QWidget;

/// Prints pages: to a PDF file in a given folder without a dialog, or to a printer chosen in the system's print
/// dialog. A PDF never replaces an earlier one: the first is "ruvo-print.pdf", later ones "ruvo-print (1).pdf" and
/// so on.
class PagePrinter : public QObject {
    Q_OBJECT
public:
    explicit PagePrinter(QObject* parent);

    /// Prints the view's page as A4 portrait without margins into a new PDF file in `folder`. Returns the file's
    /// path, or an empty string when no file could be made there; `pdfFinished` follows once the file is written.
    QString printToPdf(QWebEngineView* view, const QString& folder);
    /// Shows the system's print dialog over `dialogParent` and prints the view's page to the printer chosen.
    /// Returns false when the system has no printer (the caller may print to PDF instead) or the page is busy
    /// printing already.
    bool printWithDialog(QWebEngineView* view, QWidget* dialogParent);

Q_SIGNALS:
    void pdfFinished(const QString& path, bool ok);
};
