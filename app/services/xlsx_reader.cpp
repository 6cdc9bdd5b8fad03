/*
 * Reads one named sheet of an xlsx workbook, held in memory as a zip package, into rows of display
 * text. The path runs from the package relationships to the workbook part, from there to the
 * sheet, shared strings and styles, and then through the sheet's rows and cells. Shared strings
 * and date styles are loaded before the sheet, because cells refer to both by index. Each part is
 * unpacked under a size cap and parsed as a stream. Broken or oversized input ends in a
 * WorkbookError, while a sheet name the workbook doesn't list gives an empty optional.
 */
#include "services/xlsx_reader.h"

#include "services/app_translations.h"

#include <QDate>
#include <QHash>
#include <QLocale>
#include <QTime>
#include <QUrl>
#include <QXmlStreamReader>

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

namespace {

// Compared with the end of a namespace address, so that differing beginnings still match.
const QString kRelationshipsNs = QStringLiteral("relationships");

// The reader runs on worker threads, so it leaves the translating to its caller.
[[noreturn]] void unreadable()
{
    throw WorkbookError(WorkbookError::Reason::Unreadable, QStringLiteral("not a readable workbook"));
}

[[noreturn]] void tooLarge()
{
    throw WorkbookError(WorkbookError::Reason::TooLarge,
                        QStringLiteral("a workbook part unpacks beyond its cap"));
}

// The zip package, opened read-only over the file's bytes (which must outlive it).
class Package
{
public:
    explicit Package(const QByteArray& bytes)
    {
        zip_error_t error;
        zip_error_init(&error);
        // The 0 tells libzip not to free the buffer, which still belongs to the caller.
        zip_source_t* source =
            zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
        if (source)
            _zip = zip_open_from_source(source, ZIP_RDONLY, &error);
        // A successful open takes over the source; after a failed one it is still ours and would
        // leak.
        if (source && !_zip)
            zip_source_free(source);
        zip_error_fini(&error);
        if (!_zip)
            unreadable();
    }
    // Closes the archive without writing anything back. It doesn't run when the constructor
    // throws, but then there is no open archive either.
    ~Package() { zip_discard(_zip); }
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    bool has(const QString& name) const
    {
        // An empty name answers no, which lets callers pass the name of an optional part the
        // workbook never mentioned. Lookups ignore case here and in read(), so both find the same
        // entry.
        return !name.isEmpty() && zip_name_locate(_zip, name.toUtf8().constData(), ZIP_FL_NOCASE) >= 0;
    }

    // The part's bytes. What it unpacks to is counted as it inflates, whatever size the archive
    // claims, and reading stops past `cap`.
    QByteArray read(const QString& name, qint64 cap) const
    {
        const QByteArray key = name.toUtf8();
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat(_zip, key.constData(), ZIP_FL_NOCASE, &stat) != 0)
            unreadable();
        // The size field means something only when its flag is set. An archive that admits to
        // being over the cap is refused before anything is inflated.
        const bool sized = stat.valid & ZIP_STAT_SIZE;
        if (sized && stat.size > zip_uint64_t(cap))
            tooLarge();
        // The smart pointer closes the entry on the throwing paths below as well.
        std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(
            zip_fopen(_zip, key.constData(), ZIP_FL_NOCASE), &zip_fclose);
        if (!file)
            unreadable();
        QByteArray out;
        out.reserve(qsizetype(sized ? stat.size : 0));
        char chunk[64 * 1024];
        for (;;) {
            const zip_int64_t got = zip_fread(file.get(), chunk, sizeof chunk);
            if (got < 0)
                unreadable();
            if (got == 0)
                break;
            // Tested before appending, so the buffer never grows past the cap; a part of exactly
            // `cap` bytes still passes.
            if (out.size() + got > cap)
                tooLarge();
            out.append(chunk, qsizetype(got));
        }
        return out;
    }

private:
    zip_t* _zip = nullptr;
};

// Part names are relative to the folder of the part whose relationships name them.
QString resolvePart(const QString& baseFolder, const QString& target)
{
    // With the base "xl/worksheets/", the target "../styles.xml" becomes "xl/styles.xml". A target
    // with a leading slash ignores the base and counts from the package root. The result has no
    // leading slash, in line with zip entry names, and a ".." above the root is dropped.
    const QString decoded = QUrl::fromPercentEncoding(target.toUtf8());
    const QString joined = decoded.startsWith(QLatin1Char('/')) ? decoded : baseFolder + decoded;
    QStringList segments;
    for (const QString& segment : joined.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String("..")) {
            if (!segments.isEmpty())
                segments.removeLast();
            continue;
        }
        segments << segment;
    }
    return segments.join(QLatin1Char('/'));
}

// Keeps the trailing slash, so a file name can be appended directly: "xl/workbook.xml" gives
// "xl/", and a name without a folder gives an empty string.
QString folderOf(const QString& part)
{
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash + 1);
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; the empty part gives "_rels/.rels", the
// relationships of the package itself.
QString relsOf(const QString& part)
{
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    return folderOf(part) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

// To be called after each parsing loop: atEnd() also turns true on malformed XML, and without this
// check a part cut short would pass for a complete one.
void finish(const QXmlStreamReader& xml)
{
    if (xml.hasError())
        unreadable();
}

struct Relationship
{
    QString type;
    QString part;
};

// Id -> relationship of the part (the package's own for an empty part), internal targets only.
QHash<QString, Relationship> readRelationships(const Package& package, const QString& part)
{
    QHash<QString, Relationship> out;
    const QString rels = relsOf(part);
    // A part without relationships is valid and yields an empty map.
    if (!package.has(rels))
        return out;
    QXmlStreamReader xml(package.read(rels, XlsxReader::smallPartCap));
    const QString base = folderOf(part);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("Relationship"))
            continue;
        const auto attributes = xml.attributes();
        if (attributes.value(QLatin1String("TargetMode")) == QLatin1String("External"))
            continue;
        out.insert(attributes.value(QLatin1String("Id")).toString(),
                   {attributes.value(QLatin1String("Type")).toString(),
                    resolvePart(base, attributes.value(QLatin1String("Target")).toString())});
    }
    finish(xml);
    return out;
}

// A relationship id attribute ("r:id"): its namespace differs between the transitional and the
// strict form, its prefix between writers.
QString relationshipId(const QXmlStreamAttributes& attributes)
{
    for (const QXmlStreamAttribute& attribute : attributes)
        if (attribute.name() == QLatin1String("id") && attribute.namespaceUri().endsWith(kRelationshipsNs))
            return attribute.value().toString();
    return {};
}

// Only the last segment of the type address counts, since what precedes it differs between the
// transitional and the strict form. The slash makes the whole segment match rather than just its
// ending.
bool typeIs(const Relationship& relationship, const char* kind)
{
    return relationship.type.endsWith(QLatin1Char('/') + QLatin1String(kind));
}

// The text of a shared or inline string: its plain text, or its rich-text runs joined, leaving out
// phonetic hints. The reader stands on the element's start and ends on its end.
QString richText(QXmlStreamReader& xml)
{
    QString text;
    // Counts the open elements, starting with the string itself. Text and phonetic elements are
    // consumed together with their end tags and leave the count alone; a rich-text run raises it
    // to 2 and its end brings it back to 1. At 0 the string's own end has been read.
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("t"))
                text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
            else if (xml.name() == QLatin1String("rPh"))
                xml.skipCurrentElement();
            else
                ++depth;
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
    return text;
}

QStringList readSharedStrings(const Package& package, const QString& part)
{
    QStringList out;
    if (!package.has(part))
        return out;
    QXmlStreamReader xml(package.read(part, XlsxReader::sharedStringsCap));
    while (!xml.atEnd()) {
        xml.readNext();
        // Cells refer to these strings by position, so an empty one must be added too; leaving it
        // out would shift all that follow.
        if (xml.isStartElement() && xml.name() == QLatin1String("si"))
            out << richText(xml);
    }
    finish(xml);
    return out;
}

// Looks for a day, month, year, hour or second letter in the active part of a format code.
// "yyyy-mm-dd" and "[h]:mm" are dates or times; "[Red]0.00" is not, as the bracket is skipped, nor
// is a number format whose only such letters stand in quotes.
bool isDateFormatCode(const QString& code)
{
    if (code.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
        return false;
    // Only what is not quoted, escaped or a bracketed colour, condition or locale counts.
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c == QLatin1Char('"')) {
            const qsizetype end = code.indexOf(QLatin1Char('"'), i + 1);
            // An unclosed quote swallows the rest of the code and ends the loop.
            i = end < 0 ? code.size() : end;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            // These three take the next character as their operand, so it must not be read as a
            // date letter.
            ++i;
        } else if (c == QLatin1Char('[')) {
            const qsizetype end = code.indexOf(QLatin1Char(']'), i + 1);
            const QString inside = code.mid(i + 1, end < 0 ? -1 : end - i - 1).toLower();
            // Elapsed time ([h]:mm) is a time.
            const auto timeLetter = [](QChar letter) {
                return letter == QLatin1Char('h') || letter == QLatin1Char('m') || letter == QLatin1Char('s');
            };
            if (!inside.isEmpty() && std::all_of(inside.cbegin(), inside.cend(), timeLetter))
                return true;
            i = end < 0 ? code.size() : end;
        } else if (QStringLiteral("dmyhsDMYHS").contains(c)) {
            return true;
        }
    }
    return false;
}

// Covers format ids the styles part uses without spelling out a code for them.
bool isBuiltInDateFormat(int id)
{
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58);
}

// For each cell style index: whether its number format shows a date or time.
QList<bool> readDateStyles(const Package& package, const QString& part)
{
    QList<bool> out;
    if (!package.has(part))
        return out;
    QXmlStreamReader xml(package.read(part, XlsxReader::smallPartCap));
    QHash<int, QString> codes;
    QList<int> formatIds;
    // Elements named "xf" also occur in the list of named cell styles, which cells don't index.
    // Collecting those as well would shift the style indexes.
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto attributes = xml.attributes();
            if (xml.name() == QLatin1String("numFmt"))
                codes.insert(attributes.value(QLatin1String("numFmtId")).toInt(),
                             attributes.value(QLatin1String("formatCode")).toString());
            else if (xml.name() == QLatin1String("cellXfs"))
                inCellXfs = true;
            else if (inCellXfs && xml.name() == QLatin1String("xf"))
                formatIds << attributes.value(QLatin1String("numFmtId")).toInt();
        } else if (xml.isEndElement() && xml.name() == QLatin1String("cellXfs")) {
            inCellXfs = false;
        }
    }
    finish(xml);
    // Resolved after the whole part is read, so the order of its sections doesn't matter. A code
    // given in the workbook takes precedence over the built-in meaning of its id.
    for (int id : formatIds)
        out << (codes.contains(id) ? isDateFormatCode(codes.value(id)) : isBuiltInDateFormat(id));
    return out;
}

// Part names stay empty when the workbook names no such part; `sheetPart` is filled only when
// `found` is true.
struct WorkbookInfo
{
    QString sheetPart;
    QString sharedStringsPart;
    QString stylesPart;
    bool date1904 = false;
    bool found = false;
};

WorkbookInfo readWorkbook(const Package& package, const QString& sheetName)
{
    // The usual location, kept when the package relationships are absent or name no workbook.
    QString workbookPart = QStringLiteral("xl/workbook.xml");
    for (const Relationship& relationship : readRelationships(package, QString()))
        if (typeIs(relationship, "officeDocument"))
            workbookPart = relationship.part;
    if (!package.has(workbookPart))
        unreadable();

    WorkbookInfo info;
    QString sheetId;
    QXmlStreamReader xml(package.read(workbookPart, XlsxReader::smallPartCap));
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const auto attributes = xml.attributes();
        if (xml.name() == QLatin1String("workbookPr")) {
            const auto flag = attributes.value(QLatin1String("date1904"));
            info.date1904 = flag == QLatin1String("1") || flag == QLatin1String("true");
        } else if (xml.name() == QLatin1String("sheet") && !info.found &&
                   attributes.value(QLatin1String("name")) == sheetName) {
            info.found = true;
            sheetId = relationshipId(attributes);
        }
    }
    finish(xml);

    const auto relationships = readRelationships(package, workbookPart);
    if (info.found) {
        const auto sheet = relationships.constFind(sheetId);
        // A sheet that is listed but whose part can't be reached is a damaged workbook, not a
        // missing sheet, so it throws instead of leaving `found` false.
        if (sheet == relationships.cend() || !package.has(sheet->part))
            unreadable();
        info.sheetPart = sheet->part;
    }
    for (const Relationship& relationship : relationships) {
        if (typeIs(relationship, "sharedStrings"))
            info.sharedStringsPart = relationship.part;
        else if (typeIs(relationship, "styles"))
            info.stylesPart = relationship.part;
    }
    return info;
}

struct CellValue
{
    // Zero-based: column A is 0.
    int column = -1;
    QString text;
};

struct SheetContext
{
    // Only references: the lists must outlive the context, which readSheet() ensures by holding
    // them as locals.
    const QStringList& shared;
    const QList<bool>& dateStyles;
    bool date1904;
};

// The reader stands on the cell's start element and ends on its end element.
CellValue readCell(QXmlStreamReader& xml, const SheetContext& sheet, int nextColumn)
{
    const auto attributes = xml.attributes();
    CellValue cell;
    const auto reference = attributes.value(QLatin1String("r"));
    // The reference is optional. Without one, or with one columnOf() can't use, the cell takes the
    // place right after the previous cell.
    cell.column = reference.isEmpty() ? nextColumn : XlsxReader::columnOf(reference);
    if (cell.column < 0)
        cell.column = nextColumn;
    const QString type = attributes.value(QLatin1String("t")).toString();
    // A missing attribute reads as 0, so the cell gets the first style.
    const int style = attributes.value(QLatin1String("s")).toInt();

    QString value;
    bool hasInline = false;
    QString inlineText;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == QLatin1String("c"))
            break;
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("v")) {
            value = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (xml.name() == QLatin1String("is")) {
            hasInline = true;
            inlineText = richText(xml);
        } else {
            xml.skipCurrentElement(); // formulas and extensions
        }
    }

    // The value is a zero-based index into the shared strings. No value means a blank cell,
    // whereas an index outside the list means the workbook is damaged.
    if (type == QLatin1String("s")) {
        if (value.trimmed().isEmpty())
            return cell;
        bool ok = false;
        const int index = value.trimmed().toInt(&ok);
        if (!ok || index < 0 || index >= sheet.shared.size())
            unreadable();
        cell.text = sheet.shared.at(index);
    } else if (type == QLatin1String("inlineStr")) {
        cell.text = hasInline ? inlineText : value;
    } else if (type == QLatin1String("str") || type == QLatin1String("e") || type == QLatin1String("d")) {
        // Formula text, error codes and ISO dates are already readable and are kept as stored.
        cell.text = value;
    } else if (type == QLatin1String("b")) {
        if (!value.isEmpty())
            cell.text =
                value.trimmed() == QLatin1String("0") ? QStringLiteral("FALSE") : QStringLiteral("TRUE");
    } else if (!value.isEmpty()) {
        double serial = 0;
        const std::string digits = value.trimmed().toStdString();
        // from_chars ignores the locale, so the decimal point is always a dot. The whole text must
        // be consumed: "12abc" is no number and goes through numberText() unchanged.
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), serial);
        const bool number = error == std::errc() && end == digits.data() + digits.size();
        // A style index outside the list counts as undated instead of reading past its end.
        const bool dated =
            number && style >= 0 && style < sheet.dateStyles.size() && sheet.dateStyles.at(style);
        cell.text = dated ? XlsxReader::dateText(serial, sheet.date1904) : XlsxReader::numberText(value);
    }
    return cell;
}

} // namespace

// Does the translating that the throwing code leaves out, so it belongs on the side that catches
// the error.
QString WorkbookError::textOf(Reason reason)
{
    return AppTranslations::translate(reason == Reason::TooLarge ? QStringLiteral("workbook_too_large")
                                                                 : QStringLiteral("workbook_unreadable"));
}

// Reads the leading letters as a base-26 number with digits 1 to 26, then makes it zero-based:
// "AB12" gives 1 * 26 + 2 = 28, hence 27. A reference without leading letters gives -1. The limit
// is tested inside the loop, so a long run of letters can't overflow the int.
int XlsxReader::columnOf(QStringView reference)
{
    int column = 0;
    qsizetype i = 0;
    for (; i < reference.size(); ++i) {
        const QChar c = reference.at(i).toUpper();
        if (c < QLatin1Char('A') || c > QLatin1Char('Z'))
            break;
        column = column * 26 + (c.unicode() - 'A' + 1);
        if (column > 16384) // beyond the last column, XFD
            return -1;
    }
    return i == 0 ? -1 : column - 1;
}

// Rewrites a stored number the way a person would type it: "5.0" becomes "5" and "1e3" becomes
// "1000". Text that isn't a finite number comes back untouched, surrounding blanks included.
QString XlsxReader::numberText(const QString& stored)
{
    const std::string digits = stored.trimmed().toStdString();
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        !std::isfinite(value))
        return stored;
    if (value == std::floor(value)) {
        // Below this bound the value fits into qint64 and the cast is defined; larger whole
        // numbers are printed from the double.
        if (std::abs(value) < 9.0e18)
            return QString::number(static_cast<qint64>(value));
        return QString::number(value, 'f', 0);
    }
    // The fewest digits that still read back as the same double: a stored "0.10000000000000001"
    // shows as "0.1".
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

QString XlsxReader::dateText(double serial, bool date1904)
{
    // Before the epoch or past 9999-12-31 it is no day: the number stays.
    if (!(serial >= 0) || serial >= 2958466)
        return numberText(QString::number(serial, 'g', 17));
    // Rounding to whole seconds before splitting keeps a tiny floating-point error from showing
    // one second too few. For 45000.5 this is 3888043200 seconds: 45000 days and 43200 seconds,
    // giving "2023-03-15 12:00:00" in the 1900 system.
    const qint64 seconds = std::llround(serial * 86400.0);
    const qint64 days = seconds / 86400;
    const int secondOfDay = int(seconds % 86400);
    // Serial 1 is 1 January 1900; from 61 on the count includes the 29 February 1900 that
    // spreadsheets have always counted and the calendar never had.
    const QDate base = date1904 ? QDate(1904, 1, 1) : days < 61 ? QDate(1899, 12, 31) : QDate(1899, 12, 30);
    const QString day = base.addDays(days).toString(QStringLiteral("yyyy-MM-dd"));
    // A serial that falls on midnight shows the day alone.
    if (secondOfDay == 0)
        return day;
    return day + QLatin1Char(' ') + QTime(0, 0).addSecs(secondOfDay).toString(QStringLiteral("HH:mm:ss"));
}

// Returns the rows ordered by number, with cells from index `columns` on left out.
std::optional<QList<XlsxReader::Row>> XlsxReader::readSheet(const QByteArray& file, const QString& sheetName,
                                                            int columns)
{
    const Package package(file);
    const WorkbookInfo info = readWorkbook(package, sheetName);
    if (!info.found)
        return std::nullopt;
    const QStringList shared = readSharedStrings(package, info.sharedStringsPart);
    const QList<bool> dateStyles = readDateStyles(package, info.stylesPart);
    const SheetContext context{shared, dateStyles, info.date1904};

    QList<Row> rows;
    // Runs parallel to `rows` and remembers which of them held a cell at all.
    QList<bool> rowHasCells;
    int widest = 0;
    QXmlStreamReader xml(package.read(info.sheetPart, sheetCap));
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("row"))
            continue;
        const qint64 number = xml.attributes().value(QLatin1String("r")).toLongLong();
        Row row;
        // Row numbers are optional too: a row without one follows the row before it, and the first
        // becomes 1.
        row.number = number > 0 ? number : (rows.isEmpty() ? 1 : rows.last().number + 1);
        bool hasCells = false;
        int nextColumn = 0;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isEndElement() && xml.name() == QLatin1String("row"))
                break;
            if (!xml.isStartElement())
                continue;
            if (xml.name() != QLatin1String("c")) {
                xml.skipCurrentElement();
                continue;
            }
            const CellValue cell = readCell(xml, context, nextColumn);
            // Set before the column limit is applied, so a row whose cells all lie beyond it is
            // still padded like its neighbours.
            hasCells = true;
            nextColumn = cell.column + 1;
            if (cell.column >= columns)
                continue;
            widest = std::max(widest, cell.column + 1);
            // Fills gaps with empty text: if the first cell is in column C, A and B are added
            // before it. A second cell for the same column overwrites the first.
            while (row.cells.size() <= cell.column)
                row.cells << QString();
            row.cells[cell.column] = cell.text;
        }
        rows << row;
        rowHasCells << hasCells;
    }
    finish(xml);
    // Rows of one width, as a spreadsheet shows them.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Rows without cells keep an empty list, which sets them apart from rows of blank cells.
        if (!rowHasCells.at(i))
            continue;
        while (rows[i].cells.size() < widest)
            rows[i].cells << QString();
    }
    // Sorting has to follow the padding, because `rowHasCells` is in file order. Being stable, it
    // leaves rows with the same number in the order of the file.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.number < b.number; });
    return rows;
}
