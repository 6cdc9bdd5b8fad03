/*
 * Moves a shop's products to an .xlsx workbook and back. Export fetches categories and products,
 * encodes them with libxlsxwriter into a temporary folder, reads the finished bytes back and only
 * then asks where to save them. Import reads the chosen file, decodes its sheet on a worker, then
 * takes the rows in order: the picture is placed first, the category and product are looked up
 * next, and the store writes the row last. Both directions share the column order of one enum.
 * Progress objects are held through QPointer, because they may be deleted while a coroutine is
 * suspended.
 */
#include "services/excel_service.h"

#include "services/app_paths.h"
#include "services/app_translations.h"
#include "services/database_helper.h"
#include "services/file_selector_service.h"
#include "services/money.h"
#include "services/store_values.h"
#include "services/user_text.h"
#include "services/work_progress.h"
#include "services/xlsx_reader.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <xlsxwriter.h>

#include <chrono>
#include <exception>

namespace {

// Rows handled between two turns of the event loop while a workbook is built.
constexpr int rowsPerTurn = 250;

// Values are zero-based sheet columns, so Barcode is 0 (A) and ImagePath is 7 (H). Count is 8, the
// width handed to the sheet reader. The order must stay equal to that of ExcelService::headers().
enum class Column {
    Barcode,
    Name,
    BuyingPrice,
    SellingPrice,
    Stock,
    Category,
    CategoryTax,
    ImagePath,
    Count
};

[[noreturn]] void writerFailed(lxw_error error)
{
    throw AppError(QStringLiteral("xlsx: ") + QString::fromUtf8(lxw_strerror(error)));
}

// libxlsxwriter reports failures by return code; turning each into an exception ends the export at
// the first bad cell.
void check(lxw_error error)
{
    if (error != LXW_NO_ERROR)
        writerFailed(error);
}

// A null database value becomes an empty text, so a product without a barcode gets a blank cell,
// which the import turns back into null.
QString text(const QVariant& value)
{
    return value.isNull() ? QString() : value.toString();
}

// A workbook being written to a file of its own in a temporary folder.
class WorkbookFile
{
public:
    WorkbookFile()
    {
        // If the constructor throws, the destructor does not run, but the folder member is already
        // complete and cleans up after itself.
        if (!_folder.isValid())
            throw AppError(QStringLiteral("xlsx: no temporary folder: ") + _folder.errorString());
        _path = _folder.filePath(QStringLiteral("products.xlsx")).toUtf8();
        _tmp = _folder.path().toUtf8();
        lxw_workbook_options options{};
        // The option is a plain char pointer, so the bytes it points to are kept in a member
        // rather than in a temporary.
        options.tmpdir = _tmp.data();
        _workbook = workbook_new_opt(_path.constData(), &options);
        if (!_workbook)
            throw AppError(QStringLiteral("xlsx: the workbook could not be created"));
    }
    ~WorkbookFile()
    {
        // Reached with a workbook only when close() was never called, as after a cancel or a
        // failed cell. workbook_close also frees the workbook, so it is needed even though the
        // file is thrown away.
        if (_workbook)
            workbook_close(_workbook);
    }
    // A copy would hold the same workbook pointer and close it a second time.
    WorkbookFile(const WorkbookFile&) = delete;
    WorkbookFile& operator=(const WorkbookFile&) = delete;

    lxw_workbook* workbook() const { return _workbook; }

    // Finishes the file off the UI thread (packing it is the slow part) and hands back its bytes.
    QCoro::Task<QByteArray> close()
    {
        // Ownership passes to the job here. With the member null, the destructor cannot close the
        // workbook again, even if the job fails.
        lxw_workbook* workbook = std::exchange(_workbook, nullptr);
        const QString path = QString::fromUtf8(_path);
        auto job = [workbook, path]() -> std::pair<lxw_error, QByteArray> {
            const lxw_error error = workbook_close(workbook);
            if (error != LXW_NO_ERROR)
                return {error, {}};
            QFile file(path);
            // The job answers with libxlsxwriter codes only, so a finished file that cannot be
            // reopened borrows one of them.
            if (!file.open(QIODevice::ReadOnly))
                return {LXW_ERROR_CREATING_TMPFILE, {}};
            return {LXW_NO_ERROR, file.readAll()};
        };
        // This object must outlive the await: its destructor removes the folder the worker is
        // still writing to.
        const auto [error, bytes] = co_await QtConcurrent::run(job);
        if (error != LXW_NO_ERROR)
            writerFailed(error);
        co_return bytes;
    }

private:
    // Declared first and so destroyed last, after the destructor body has closed the workbook
    // inside it.
    QTemporaryDir _folder;
    QByteArray _path;
    QByteArray _tmp;
    lxw_workbook* _workbook = nullptr;
};

void writeText(lxw_worksheet* sheet, lxw_row_t row, Column column, const QString& value)
{
    // libxlsxwriter leaves an empty text's cell out; it reads back as the same empty text.
    const QByteArray utf8 = value.toUtf8();
    check(worksheet_write_string(sheet, row, lxw_col_t(column), utf8.constData(), nullptr));
}

void writeNumber(lxw_worksheet* sheet, lxw_row_t row, Column column, double value)
{
    check(worksheet_write_number(sheet, row, lxw_col_t(column), value, nullptr));
}

// ---- Import ----

struct PlacedPicture
{
    // Three outcomes are possible: a path means the picture is in place, an error key stops the
    // import, and neither means the source does not exist and the row goes on without it.
    std::optional<QString> path;
    QString errorKey; // empty: no error
    // Fills the placeholder of the translated error text, usually with the path concerned.
    QString detail;
};

// Sizes are compared first, so contents are read only when the lengths agree. A file that cannot
// be opened counts as different, which sends placePicture on to the next name.
bool sameBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() != bytes.size())
        return false;
    return file.readAll() == bytes;
}

// Checks the picture a row names and copies it into the pictures folder under its own file name;
// a different file of that name there is kept and the copy takes a numbered name beside it. Runs
// on a worker: the file may be large, and decoding is slow.
PlacedPicture placePicture(const QString& source, const QString& folder)
{
    const QFileInfo info(source);
    if (!info.exists())
        return {}; // a picture of another computer: the row simply has none
    if (!info.isFile())
        return {std::nullopt, QStringLiteral("picture_not_file"), source};
    if (info.size() > ExcelService::pictureCap)
        return {std::nullopt, QStringLiteral("picture_too_large"), source};
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, QStringLiteral("picture_copy_failed"),
                source + QStringLiteral(": ") + file.errorString()};
    // Reading one byte past the cap catches a file that grew after its size was checked, without
    // ever holding much more than the cap.
    const QByteArray bytes = file.read(ExcelService::pictureCap + 1);
    if (bytes.size() > ExcelService::pictureCap)
        return {std::nullopt, QStringLiteral("picture_too_large"), source};
    // Decoding is only a test; the copy gets the original bytes, not a re-encoded image.
    if (QImage::fromData(bytes).isNull())
        return {std::nullopt, QStringLiteral("picture_not_image"), source};

    const QDir target(folder);
    // A picture already in the folder is used where it is; without this it would be compared with
    // itself. Canonical paths make the test hold through symbolic links.
    if (info.canonicalPath() == QFileInfo(folder).canonicalFilePath())
        return {target.filePath(info.fileName()), {}, {}};
    // The split is at the last dot: "shelf.front.png" gives "shelf.front" and ".png", so its first
    // numbered name is "shelf.front_1.png". A name without a suffix gets no trailing dot.
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 0; n < 1000; ++n) {
        const QString name =
            n == 0 ? info.fileName() : QStringLiteral("%1_%2%3").arg(base).arg(n).arg(suffix);
        const QString path = target.filePath(name);
        QFile copy(path);
        // NewOnly makes creation fail when the name is taken, so checking and claiming the name
        // are one step and no existing file is overwritten.
        if (copy.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // The flush brings out errors of buffered data now, while the partial copy can still
            // be removed and reported.
            if (copy.write(bytes) != bytes.size() || !copy.flush()) {
                const QString error = copy.errorString();
                copy.close();
                copy.remove();
                return {std::nullopt, QStringLiteral("picture_copy_failed"),
                        path + QStringLiteral(": ") + error};
            }
            return {path, {}, {}};
        }
        // Opening failed although the name is free, so the folder itself is the obstacle and
        // further numbers would not help.
        if (!QFileInfo::exists(path))
            return {std::nullopt, QStringLiteral("picture_copy_failed"),
                    path + QStringLiteral(": ") + copy.errorString()};
        // Importing the same workbook again finds the earlier copy here. If photo.png differs but
        // photo_1.png matches, the row gets photo_1.png and no new file appears.
        if (sameBytes(path, bytes))
            return {path, {}, {}};
    }
    // All 1000 candidates, the plain name and the numbers 1 to 999, are taken by other contents.
    return {std::nullopt, QStringLiteral("picture_copy_failed"), source};
}

// Exactly one member is set. A workbook error leaves the worker as a plain reason, and _importFile
// throws it again with its text.
struct DecodedSheet
{
    std::optional<QList<XlsxReader::Row>> rows;
    std::optional<WorkbookError::Reason> failure;
};

DecodedSheet decodeSheet(const QByteArray& bytes)
{
    try {
        return {XlsxReader::readSheet(bytes, ExcelService::sheetName, int(Column::Count)), std::nullopt};
    } catch (const WorkbookError& error) {
        return {std::nullopt, error.reason};
    }
}

// A row shorter than the column asked for yields an empty text instead of an out-of-range access.
QString cell(const XlsxReader::Row& row, Column column)
{
    return row.cells.value(qsizetype(column)).trimmed();
}

// A blank or unparsable number counts as 0 and does not stop the import.
double decimalCell(const XlsxReader::Row& row, Column column)
{
    return Numbers::parse(cell(row, column)).value_or(0.0);
}

// Tells the progress the work has ended, on every way out of it.
struct FinishOnExit
{
    QPointer<WorkProgress> progress;
    ~FinishOnExit()
    {
        if (progress)
            progress->finish();
    }
};

} // namespace

// The row fills the lowest-numbered placeholder and the reason the next one. The reason goes in
// last, so a percent sign and digit inside it are left alone. The imported count is carried for
// the caller and is not passed to the text.
ImportStoppedError::ImportStoppedError(qint64 row, qint64 imported, const QString& reason)
    : AppError(AppTranslations::translate(QStringLiteral("import_stopped_at_row")).arg(row).arg(reason)),
      row(row), imported(imported), reason(reason)
{
}

// _encode casts the index in this list to Column, so both orders must change together. The import
// skips the header row and goes by position, so these words do not matter to it.
const QStringList& ExcelService::headers()
{
    static const QStringList names{QStringLiteral("Barcode"),        QStringLiteral("Name"),
                                   QStringLiteral("Buying Price"),   QStringLiteral("Selling Price"),
                                   QStringLiteral("Stock"),          QStringLiteral("Category"),
                                   QStringLiteral("Category Tax %"), QStringLiteral("Image Path")};
    return names;
}

// ---- Export ----

QCoro::Task<std::optional<QByteArray>>
ExcelService::_encode(QList<QVariantMap> categories, QList<QVariantMap> products, WorkProgress* progress)
{
    QPointer<WorkProgress> watcher(progress);
    QHash<qint64, QVariantMap> categoryById;
    for (const QVariantMap& category : categories) {
        const qint64 id = category.value(QStringLiteral("id")).toLongLong();
        // When an id occurs twice the first category is kept; a plain insert would let the last
        // one win.
        if (!categoryById.contains(id))
            categoryById.insert(id, category);
    }

    WorkbookFile file;
    lxw_worksheet* sheet = workbook_add_worksheet(file.workbook(), sheetName.toUtf8().constData());
    if (!sheet)
        throw AppError(QStringLiteral("xlsx: the sheet could not be added"));
    for (int column = 0; column < headers().size(); ++column)
        writeText(sheet, 0, Column(column), headers().at(column));

    if (watcher)
        watcher->start(products.size());
    // libxlsxwriter counts rows from 0 and the header took row 0, so the first product is at 1.
    // That makes the index also the number of products done once the row is written, as advance()
    // reports below.
    lxw_row_t row = 1;
    for (const QVariantMap& product : products) {
        if (row % rowsPerTurn == 0) {
            // Lets the progress show and its Cancel arrive.
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            // Checked again after the pause, since the progress may have been deleted during it;
            // the export then simply runs on. Leaving here destroys the workbook and its folder.
            if (watcher && watcher->isCancelled())
                co_return std::nullopt;
        }
        const QVariant categoryId = product.value(QStringLiteral("category_id"));
        // A product with no category, or with an id not in the list, ends up at constEnd() and
        // gets a blank category and a tax of 0.
        const auto category =
            categoryId.isNull() ? categoryById.constEnd() : categoryById.constFind(categoryId.toLongLong());
        const bool hasCategory = category != categoryById.constEnd();
        writeText(sheet, row, Column::Barcode, text(product.value(QStringLiteral("barcode"))));
        writeText(sheet, row, Column::Name, text(product.value(QStringLiteral("name"))));
        writeNumber(sheet, row, Column::BuyingPrice,
                    product.value(QStringLiteral("buying_price")).toDouble());
        writeNumber(sheet, row, Column::SellingPrice, product.value(QStringLiteral("price")).toDouble());
        writeNumber(sheet, row, Column::Stock, double(wholeNumber(product.value(QStringLiteral("stock")))));
        writeText(sheet, row, Column::Category,
                  hasCategory ? text(category->value(QStringLiteral("name"))) : QString());
        writeNumber(sheet, row, Column::CategoryTax,
                    hasCategory ? category->value(QStringLiteral("tax_percent")).toDouble() : 0.0);
        writeText(sheet, row, Column::ImagePath, text(product.value(QStringLiteral("image_path"))));
        if (watcher)
            watcher->advance(row);
        ++row;
    }
    QByteArray bytes = co_await file.close();
    if (bytes.isEmpty())
        co_return std::nullopt;
    co_return bytes;
}

QCoro::Task<std::optional<QString>> ExcelService::exportProducts(QString shopId, WorkProgress* progress)
{
    // Taken before the first await, because the raw pointer may dangle after any of them.
    QPointer<WorkProgress> watcher(progress);
    auto& store = DatabaseHelper::instance();
    QList<QVariantMap> categories = co_await store.getCategories(shopId);
    QList<QVariantMap> products = co_await store.getProducts(shopId);
    std::optional<QByteArray> bytes;
    {
        // The progress ends before the save dialog opens.
        const FinishOnExit finishing{watcher};
        bytes = co_await _encode(std::move(categories), std::move(products), watcher);
    }
    if (!bytes)
        co_return std::nullopt;

    const QString title = AppTranslations::translate(QStringLiteral("export_products_dialog"));
    const QString filterLabel = AppTranslations::translate(QStringLiteral("excel"));
    const QStringList extensions{QStringLiteral("xlsx")};
    std::optional<QString> chosen =
        co_await FileSelectorService::saveFile(title, proposedFileName, filterLabel, extensions);
    if (!chosen)
        co_return std::nullopt;
    // A name typed without the extension gets it: "stock" is saved as "stock.xlsx".
    QString path = *chosen;
    if (!path.endsWith(QLatin1String(".xlsx")))
        path += QStringLiteral(".xlsx");

    // QSaveFile writes beside the target and replaces it only in commit(), so a failed write
    // leaves an earlier file of that name intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit())
        throw AppError(path + QStringLiteral(": ") + file.errorString());
    co_return path;
}

// ---- Import ----

QCoro::Task<std::optional<QString>> ExcelService::importProducts(QString shopId, WorkProgress* progress)
{
    const QString title = AppTranslations::translate(QStringLiteral("import"));
    const QString filterLabel = AppTranslations::translate(QStringLiteral("excel"));
    const QStringList extensions{QStringLiteral("xlsx")};
    const std::optional<QString> path =
        co_await FileSelectorService::openFile(title, filterLabel, extensions);
    if (!path)
        co_return std::nullopt;
    QString result = co_await _importFile(shopId, *path, progress);
    co_return result;
}

QCoro::Task<QString> ExcelService::_importFile(QString shopId, QString path, WorkProgress* progress)
{
    QPointer<WorkProgress> watcher(progress);
    // Stands before the first check that can throw, so the progress ends on refusals as well.
    const FinishOnExit finishing{watcher};
    auto& store = DatabaseHelper::instance();

    const QFileInfo info(path);
    if (!info.isFile())
        throw WorkbookError(WorkbookError::Reason::Unreadable,
                            WorkbookError::textOf(WorkbookError::Reason::Unreadable));
    if (info.size() > workbookCap)
        throw WorkbookError(WorkbookError::Reason::TooLarge,
                            WorkbookError::textOf(WorkbookError::Reason::TooLarge));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(path + QStringLiteral(": ") + file.errorString());
    // One byte more than the cap is requested: getting 67108865 bytes proves the file is over
    // 67108864, even if it grew since the size check.
    const QByteArray bytes = file.read(workbookCap + 1);
    if (bytes.size() > workbookCap)
        throw WorkbookError(WorkbookError::Reason::TooLarge,
                            WorkbookError::textOf(WorkbookError::Reason::TooLarge));
    // The job holds its own reference to the bytes and is named before the await, as DbWorker::run
    // explains for g++ 12.
    auto decode = [bytes] { return decodeSheet(bytes); };
    const DecodedSheet sheet = co_await QtConcurrent::run(decode);
    if (sheet.failure)
        throw WorkbookError(*sheet.failure, WorkbookError::textOf(*sheet.failure));

    const QList<QVariantMap> categories = co_await store.getCategories(shopId);
    // Starts with the stored categories and grows during the loop as rows bring in new ones. Names
    // match exactly, including case.
    QHash<QString, qint64> categoryIds;
    for (const QVariantMap& category : categories)
        categoryIds.insert(category.value(QStringLiteral("name")).toString(),
                           category.value(QStringLiteral("id")).toLongLong());

    const QList<XlsxReader::Row> rows = sheet.rows.value_or(QList<XlsxReader::Row>());
    const QList<QVariantMap> products = co_await store.getProducts(shopId);
    QHash<QString, QVariantMap> productByBarcode;
    for (const QVariantMap& product : products) {
        const QString barcode = text(product.value(QStringLiteral("barcode")));
        // Products without a barcode cannot be matched, so a row with a blank barcode is passed to
        // the store without a product id.
        if (!barcode.isEmpty())
            productByBarcode.insert(barcode, product);
    }
    const QString pictureFolder = AppPaths::pictureFolder();

    // Counts the same rows the loop below handles, so the progress ends exactly at its total when
    // nothing stops it.
    qint64 dataRows = 0;
    for (const XlsxReader::Row& row : rows)
        dataRows += row.number >= 2 ? 1 : 0;
    if (watcher)
        watcher->start(dataRows);

    qint64 imported = 0;
    qint64 handled = 0;
    bool cancelled = false;
    for (const XlsxReader::Row& row : rows) {
        if (row.number < 2)
            continue; // the header row, whatever it holds
        // Cancel is looked at only between rows, so no row is left half done and those already
        // written stay.
        if (watcher && watcher->isCancelled()) {
            cancelled = true;
            break;
        }
        // Reports finished rows before this one is counted: on the third data row it says 2.
        if (watcher)
            watcher->advance(handled);
        ++handled;
        const QString name = cell(row, Column::Name);
        // A row without a name is passed over silently; it counts as handled but not as imported.
        if (row.cells.isEmpty() || name.isEmpty())
            continue;

        const QString barcode = cell(row, Column::Barcode);
        const QString categoryName = cell(row, Column::Category);
        const QString picture = cell(row, Column::ImagePath);
        QVariantMap values{{QStringLiteral("barcode"), barcode.isEmpty() ? QVariant() : QVariant(barcode)},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("buying_price"), decimalCell(row, Column::BuyingPrice)},
                           {QStringLiteral("price"), decimalCell(row, Column::SellingPrice)},
                           {QStringLiteral("stock"), Numbers::parseInt(cell(row, Column::Stock)).value_or(0)},
                           {QStringLiteral("category_name"), categoryName},
                           {QStringLiteral("category_tax"), decimalCell(row, Column::CategoryTax)}};

        try {
            std::optional<QString> picturePath;
            if (!picture.isEmpty()) {
                auto place = [picture, pictureFolder] { return placePicture(picture, pictureFolder); };
                const PlacedPicture placed = co_await QtConcurrent::run(place);
                // Thrown before the store is touched, so a bad picture stops the import with
                // nothing of this row written to the database.
                if (!placed.errorKey.isEmpty())
                    throw AppError(AppTranslations::translate(placed.errorKey).arg(placed.detail));
                picturePath = placed.path;
            }

            std::optional<qint64> categoryId;
            if (!categoryName.isEmpty() && categoryIds.contains(categoryName))
                categoryId = categoryIds.value(categoryName);
            std::optional<qint64> productId;
            const auto match =
                barcode.isEmpty() ? productByBarcode.constEnd() : productByBarcode.constFind(barcode);
            if (match != productByBarcode.constEnd()) {
                productId = match->value(QStringLiteral("id")).toLongLong();
                // When the row names no picture, or one that does not exist here, the product
                // keeps the picture it already has.
                if (!picturePath)
                    picturePath = match->value(QStringLiteral("image_path")).isNull()
                                      ? std::nullopt
                                      : std::optional(match->value(QStringLiteral("image_path")).toString());
            }
            values.insert(QStringLiteral("image_path"), picturePath ? QVariant(*picturePath) : QVariant());

            const std::optional<qint64> written =
                co_await store.importProductRow(shopId, values, categoryId, productId);
            // The store hands back the category's id, which later rows reuse. If two rows name a
            // new category "Drinks", the first passes no id and the second passes the one returned
            // here.
            if (written && !categoryName.isEmpty())
                categoryIds.insert(categoryName, *written);
        } catch (const std::exception& failure) {
            // Picture and store failures alike gain the sheet's row number. If row 3 has no name
            // and row 5 fails, the error carries row 5 and an imported count of 2, for rows 2 and
            // 4.
            throw ImportStoppedError(row.number, imported, errorText(failure));
        }
        ++imported;
    }
    if (watcher) {
        // The loop reports before each row, so the last handled row still has to be added.
        watcher->advance(handled);
        // The guard calls finish() once more on return, so WorkProgress has to accept a second
        // call.
        watcher->finish();
    }
    const QString count = QString::number(imported) + QLatin1Char(' ') +
                          AppTranslations::translate(QStringLiteral("products_imported"));
    if (cancelled)
        co_return AppTranslations::translate(QStringLiteral("import_cancelled")) + QStringLiteral(": ") +
            count;
    co_return count;
}
