#pragma once

#include "services/errors.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A file that is not a readable workbook, or one that would unpack beyond the caps.
class WorkbookError : public AppError
{
public:
    enum class Reason { Unreadable, TooLarge };
    WorkbookError(Reason reason, const QString& message) : AppError(message), reason(reason) {}
    Reason reason;

    // The user's text for the reason, in the current language (UI thread only).
    static QString textOf(Reason reason);
};

// Reads the cell texts of one sheet of an .xlsx workbook. Only the parts that sheet needs are
// unpacked (the package and workbook relationships, the workbook, the shared strings, the styles
// and the sheet itself), each under a cap on what it may unpack to, so a small file that would
// inflate to gigabytes is refused before it is held in memory.
//
// Cell texts: a text cell (shared, inline, rich or a formula's text) its text; a number its
// decimal digits, without a fraction when whole (12.0 reads "12", 5012345678900 reads exactly);
// a number in a date format its day "yyyy-MM-dd" (with " HH:mm:ss" when it has a time); a truth
// value "TRUE" or "FALSE"; an error cell its code ("#N/A"); a formula its cached value.
class XlsxReader
{
public:
    // What one part may unpack to.
    static constexpr qint64 sheetCap = qint64(128) << 20;
    static constexpr qint64 sharedStringsCap = qint64(64) << 20;
    static constexpr qint64 smallPartCap = qint64(8) << 20;

    struct Row
    {
        qint64 number = 0; // 1 for the sheet's first row
        // The row's leading cells, as many as the widest row has (at most `columns`); a cell the row
        // does not have is an empty text. Empty for a row without cells.
        QStringList cells;
    };

    // The rows of the sheet named `sheetName` that have a row element, in sheet order, or none when
    // the workbook has no sheet of that name. Only the first `columns` columns are kept. Throws
    // WorkbookError for bytes that are not a readable workbook or a part over its cap.
    static std::optional<QList<Row>> readSheet(const QByteArray& file, const QString& sheetName, int columns);

    // The text form of a stored number: whole numbers without a fraction, others in their
    // shortest decimal digits; text that is no number stays as it is.
    static QString numberText(const QString& stored);
    // The day (and time) of a spreadsheet date serial number.
    static QString dateText(double serial, bool date1904);
    // Zero-based column of a cell reference such as "AB12", or -1.
    static int columnOf(QStringView reference);
};
