#include "page_printer.h"

#include "downloads/download_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QWebEngineView>

PagePrinter::PagePrinter(QObject* parent) : QObject(parent) {}

QString PagePrinter::printToPdf(QWebEngineView* view, const QString& folder) {
    if (!view)
        return QString();
    // Reserving the name first keeps a second print, or a download of the same name, from taking the same file.
    const QString path = reserveUniqueFile(folder, QStringLiteral("ruvo-print.pdf"));
    if (path.isEmpty()) {
        Q_EMIT pdfFinished(QDir(folder).filePath(QStringLiteral("ruvo-print.pdf")), false);
        return QString();
    }
    QWebEnginePage* page = view->page();
    auto* connection = new QMetaObject::Connection;
    *connection = connect(page, &QWebEnginePage::pdfPrintingFinished, this,
                          [this, path, connection](const QString& filePath, bool ok) {
                              if (filePath != path)
                                  return;
                              disconnect(*connection);
                              delete connection;
                              // A failed print leaves the empty reserved file behind; it holds nothing.
                              if (!ok && QFileInfo(path).size() == 0)
                                  QFile::remove(path);
                              Q_EMIT pdfFinished(path, ok);
                          });
    page->printToPdf(
        path, QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    return path;
}

bool PagePrinter::printWithDialog(QWebEngineView* view, QWidget* dialogParent) {
    if (!view || QPrinterInfo::availablePrinterNames().isEmpty() || view->property("ruvoPrinting").toBool())
        return false;
    auto* printer = new QPrinter(QPrinter::HighResolution);
    QPrintDialog dialog(printer, dialogParent);
    if (dialog.exec() != QDialog::Accepted) {
        delete printer;
        return true;
    }
    // The printer must live until the engine has finished with it; one print per view at a time.
    QPointer<QWebEngineView> guard(view);
    view->setProperty("ruvoPrinting", true);
    connect(
        view, &QWebEngineView::printFinished, this,
        [printer, guard] {
            delete printer;
            if (guard)
                guard->setProperty("ruvoPrinting", false);
        },
        Qt::SingleShotConnection);
    view->print(printer);
    return true;
}
