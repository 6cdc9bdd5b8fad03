#pragma once

#include "services/errors.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

class WorkProgress;

// An import that ended at a row: the rows before it stay written. The message names the row.
class ImportStoppedError : public AppError
{
public:
    ImportStoppedError(qint64 row, qint64 imported, const QString& reason);
    qint64 row;      // the sheet's row number, as a spreadsheet shows it
    qint64 imported; // rows written before it
    QString reason;
};

// The product workbook: the shop's products written to an .xlsx file with one sheet "Products",
// and such a file read back into the shop's products, categories and pictures.
//
// Both operations report to `progress` when given (rows done of rows in all, Cancel between rows)
// and keep working if it goes away meanwhile.
class ExcelService
{
public:
    // The header row, columns A to H.
    static const QStringList& headers();
    static inline const QString sheetName = QStringLiteral("Products");
    static inline const QString proposedFileName = QStringLiteral("tavlopos_products.xlsx");

    // Larger workbook files are refused unread; the parts inside have caps of their own.
    static constexpr qint64 workbookCap = qint64(64) << 20;
    // A picture a row names must be a regular file of at most this size that decodes as an image.
    static constexpr qint64 pictureCap = qint64(10) << 20;

    // Encodes the shop's products, asks where to save them and writes the file there. The path
    // written, or none when the save dialog (or the progress) was cancelled. A failure to build or
    // write the file is thrown, never reported as a cancel.
    static QCoro::Task<std::optional<QString>> exportProducts(QString shopId,
                                                              WorkProgress* progress = nullptr);

    // Asks for a workbook and imports its sheet "Products" row by row, each row one transaction.
    // The result text ("12 products imported"), or none when the open dialog was cancelled. A file
    // that is no readable workbook throws WorkbookError; a row that cannot be written throws
    // ImportStoppedError, the rows before it kept.
    static QCoro::Task<std::optional<QString>> importProducts(QString shopId,
                                                              WorkProgress* progress = nullptr);

private:
    // The workbook of these rows; none when cancelled through `progress`.
    static QCoro::Task<std::optional<QByteArray>>
    _encode(QList<QVariantMap> categories, QList<QVariantMap> products, WorkProgress* progress);
    // The import after the open dialog.
    static QCoro::Task<QString> _importFile(QString shopId, QString path, WorkProgress* progress);

    friend class ExcelServiceTestAccess;
};
