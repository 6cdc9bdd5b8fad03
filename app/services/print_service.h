#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

// A roll width of the receipt printer.
struct ReceiptPaper
{
    QString key;   // the value stored in pos_settings.paper_size
    QString label; // shown in the paper choice
    double widthMm = 80.0;

    static ReceiptPaper mm80();
    static ReceiptPaper mm57();
    // Both rolls, in the order the settings screen offers them.
    static QList<ReceiptPaper> all();
    // 57 mm for any text starting with "57"; 80 mm for everything else, none and "80x80" included.
    static ReceiptPaper byKey(const QString& key);

    bool operator==(const ReceiptPaper&) const = default;
};

// One line of a printed document: one text is a section heading, two a label and its value,
// three a name, quantity and amount. Texts after the third are not drawn.
using PrintRow = QStringList;

// The fonts of printed documents: the base family first, then the fallbacks for the scripts it
// lacks (Bengali and the taka sign, Devanagari, Arabic, and whatever else Noto Sans covers).
struct PrintTheme
{
    QStringList families;
};

// A laid-out roll-paper document: one page exactly as long as its content. Built by
// PrintService::_buildDoc; toPdf() serialises it.
class PrintDoc
{
public:
    // A drawn text, in points from the page's top-left corner.
    struct Text
    {
        QString text;
        double pointSize = 0;
        bool bold = false;
        Qt::Alignment alignment;
        QRectF rect;
    };

    PrintDoc();
    PrintDoc(PrintDoc&&) noexcept;
    PrintDoc& operator=(PrintDoc&&) noexcept;
    ~PrintDoc();

    double widthPt() const;
    double heightPt() const;
    double marginPt() const;
    QList<Text> texts() const;

    // The PDF bytes; the title goes into the document's metadata.
    QByteArray toPdf(const QString& title = {}) const;

    struct Impl;

private:
    friend class PrintService;
    std::unique_ptr<Impl> _d;
};

// Receipts and reports as roll-paper PDFs, printed on the shop's printer, through the system print
// dialog, or saved. The platform is reached only through the messenger channel "tavlo/printing":
//   "listPrinters" {}                         -> list of printer names
//   "printPdf"     {printer, bytes, name}     -> true once the job is queued (else false or an error)
//   "printDialog"  {bytes, name}              -> "printed" or "cancelled"
//   "savePdf"      {bytes, fileName}          -> the saved file's path, or null when cancelled
class PrintService
{
public:
    static inline const QString channel = QStringLiteral("tavlo/printing");

    // Prints on the shop's printer when a system printer of exactly that name exists, else through
    // the print dialog. False when the print dialog was cancelled, so a caller that must not go on
    // without a printed document (the day close) can stop; errors reach the caller.
    static QCoro::Task<bool> printReceipt(QList<PrintRow> rows, QString shopId, QString subtitle,
                                          QString title, QList<PrintRow> summaryRows = {});
    // Hands the same document to the save dialog as "<title>_<milliseconds>.pdf".
    static QCoro::Task<> savePdf(QList<PrintRow> rows, QString shopId, QString subtitle,
                                 QList<PrintRow> summaryRows, QString title);
    // The receipt of one stored sale. True when it went to the printer or the print dialog was shown;
    // false when silentOnly is set and there is no printer to print on without a dialog.
    static QCoro::Task<bool> printSaleReceipt(QVariantMap sale, QString shopId,
                                              std::optional<QList<QVariantMap>> items = std::nullopt,
                                              bool silentOnly = false);
    // The names of the system's printers, in the platform's order.
    static QCoro::Task<QStringList> listPrinters();
    // The automatic receipt after a sale: only with automatic printing on and a named printer that
    // exists. Started without awaiting; never fails.
    static QCoro::Task<> autoPrintSale(qint64 saleId, QString shopId);

    // ---- the steps behind them ----

    enum class Outcome {
        Printed,    // sent to the named printer, or printed from the dialog
        Cancelled,  // the print dialog was cancelled
        NotPrinted, // silent and no printer of that name: nothing happened
    };
    struct Receipt
    {
        QString invoice;
        QList<PrintRow> rows;
        QList<PrintRow> summaryRows;
    };

private:
    friend class PrintServiceTestAccess; // the print tests check each step on its own through it

    // Direct print on the printer of exactly that name, else the print dialog (unless silent).
    static QCoro::Task<Outcome> _dispatch(PrintDoc doc, QString printerName, QString jobName, bool silent);

    static QCoro::Task<PrintDoc> _buildDoc(ReceiptPaper paper, QList<PrintRow> rows, QString shopId,
                                           QString subtitle, QList<PrintRow> summaryRows, QString title,
                                           QString printedBy = {});
    // Loaded once per process; missing font assets only drop their fallbacks.
    static QCoro::Task<PrintTheme> _loadTheme();
    // The layout itself, from a profile row already read (empty: none) and a resolved
    // "Printed by" name (empty: no such line).
    static PrintDoc _layout(const ReceiptPaper& paper, const QList<PrintRow>& rows,
                            const QVariantMap& profile, const QString& subtitle,
                            const QList<PrintRow>& summaryRows, const QString& title,
                            const QString& printedBy, const QDateTime& printTime, const PrintTheme& theme);

    // "05/03/2025 09:07".
    static QString _fmtDateTime(const QDateTime& time);
    static QString _composeAddress(const QVariantMap& profile);
    static QString _pdfFileName(const QString& title, qint64 msecsSinceEpoch);

    // The rows of a sale receipt; `now` stands in for a sale date that cannot be read.
    static Receipt _receipt(const QVariantMap& sale, const QList<QVariantMap>& items, const QDateTime& now);
};
