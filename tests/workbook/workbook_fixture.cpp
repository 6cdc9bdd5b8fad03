/*
 * Supplies both ends of a workbook test: packages put together from XML text, and the real import
 * and export driven through a fake file dialog. Row texts become XML in row(), writeWorkbook adds
 * the parts that lead a reader to the sheet, and writeZip packs them. importFrom and exportTo
 * first set the dialog's answer, then run the service, which asks for its path over the messenger
 * channel. That answer stays in force until a test changes it.
 */
#include "workbook_fixture.h"

#include "messenger.h"
#include "services/excel_service.h"
#include "services/file_selector_service.h"

#include <QFile>
#include <QProcess>

#include <zip.h>

// The handler captures `this`, so it must not outlive the object. That is why the destructor
// removes it and the class cannot be copied.
FakeFileSelector::FakeFileSelector()
{
    tavlo::platform::Messenger::instance().setHandler(
        QString::fromLatin1(FileSelectorService::channel),
        [this](QString method, QVariantMap args) { return answer(method, args); });
}

FakeFileSelector::~FakeFileSelector()
{
    tavlo::platform::Messenger::instance().removeHandler(QString::fromLatin1(FileSelectorService::channel));
}

// The arguments are taken by value so that they live in the coroutine's own frame. The call is
// recorded even when the dialog is cancelled, which is answered with a null QVariant. `next` is
// not used up, so two dialogs in a row get the same path.
QCoro::Task<QVariant> FakeFileSelector::answer(QString method, QVariantMap args)
{
    calls << Call{method, args};
    co_return next ? QVariant(*next) : QVariant();
}

void WorkbookTest::SetUp()
{
    StoreTest::SetUp();
    givenShop();
}

QStringList WorkbookTest::headers()
{
    return ExcelService::headers();
}

// Builds the cells with their references: row(2, {"", "Tea"}) gives a single cell B2. The column
// letter is 'A' plus the index, so at most 26 texts fit.
QString WorkbookTest::row(qint64 number, const QStringList& texts)
{
    QString cells;
    for (int column = 0; column < texts.size(); ++column) {
        if (texts.at(column).isEmpty())
            continue;
        const QString reference = QChar(u'A' + column) + QString::number(number);
        // Both values go into one arg call, so a "%1" inside a text is not taken for a
        // placeholder.
        cells += QStringLiteral("<c r=\"%1\" t=\"inlineStr\"><is><t>%2</t></is></c>")
                     .arg(reference, texts.at(column).toHtmlEscaped());
    }
    // The number is filled in first and the cells last; the other way round, a percent sign
    // followed by a digit in a cell's text could be replaced.
    return QStringLiteral("<row r=\"%1\">%2</row>").arg(number).arg(cells);
}

// Truncating makes the package hold just these parts, even if the file existed before. The ASSERT
// checks leave only this function, and the test body runs on after it.
void WorkbookTest::writeZip(const QString& path, const QMap<QString, QByteArray>& parts)
{
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    for (auto it = parts.cbegin(); it != parts.cend(); ++it) {
        // The buffers live in `parts` until zip_close has written them.
        zip_source_t* source =
            zip_source_buffer(zip, it.value().constData(), zip_uint64_t(it.value().size()), 0);
        ASSERT_NE(source, nullptr);
        // Once the file is added, the archive owns the source and frees it.
        ASSERT_GE(zip_file_add(zip, it.key().toUtf8().constData(), source, ZIP_FL_OVERWRITE), 0);
    }
    // libzip writes the package on closing, so a failure to write shows here and not in the calls
    // above.
    ASSERT_EQ(zip_close(zip), 0);
}

// Starts from a copy of `extraParts` and inserts the generated parts over it. An extra part named
// like the content types, the relationships or xl/workbook.xml is therefore replaced, while one
// for the sheet wins over `rows`.
void WorkbookTest::writeWorkbook(const QString& path, const Workbook& workbook)
{
    const QString main = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
    const QString rel = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
    QMap<QString, QByteArray> parts = workbook.extraParts;
    parts.insert(QStringLiteral("[Content_Types].xml"),
                 "<?xml version=\"1.0\"?><Types "
                 "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");
    parts.insert(
        QStringLiteral("_rels/.rels"),
        QStringLiteral("<?xml version=\"1.0\"?><Relationships "
                       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                       "<Relationship Id=\"rId1\" Type=\"%1/officeDocument\" Target=\"xl/workbook.xml\"/>"
                       "</Relationships>")
            .arg(rel)
            .toUtf8());
    // The id rId7 ties the sheet to its relationship below; the two must stay the same or the
    // sheet cannot be found.
    parts.insert(
        QStringLiteral("xl/workbook.xml"),
        QStringLiteral("<?xml version=\"1.0\"?><workbook xmlns=\"%1\" xmlns:r=\"%2\"><workbookPr %3/>"
                       "<sheets><sheet name=\"%4\" sheetId=\"1\" r:id=\"rId7\"/></sheets></workbook>")
            .arg(main, rel, workbook.workbookPr, workbook.sheetName.toHtmlEscaped())
            .toUtf8());
    QString rels =
        QStringLiteral("<Relationship Id=\"rId7\" Type=\"%1/worksheet\" Target=\"worksheets/sheet1.xml\"/>")
            .arg(rel);
    if (!workbook.sharedStrings.isEmpty()) {
        // This target is absolute, while those of the sheet and the styles are relative to xl/, so
        // a reader has to resolve both forms.
        rels += QStringLiteral(
                    "<Relationship Id=\"rId8\" Type=\"%1/sharedStrings\" Target=\"/xl/sharedStrings.xml\"/>")
                    .arg(rel);
        QString items;
        // The item goes in as raw XML, so the caller escapes its text and may use runs.
        for (const QString& item : workbook.sharedStrings)
            items += QStringLiteral("<si>") + item + QStringLiteral("</si>");
        parts.insert(
            QStringLiteral("xl/sharedStrings.xml"),
            QStringLiteral("<?xml version=\"1.0\"?><sst xmlns=\"%1\">%2</sst>").arg(main, items).toUtf8());
    }
    if (!workbook.styles.isEmpty()) {
        rels +=
            QStringLiteral("<Relationship Id=\"rId9\" Type=\"%1/styles\" Target=\"styles.xml\"/>").arg(rel);
        parts.insert(QStringLiteral("xl/styles.xml"), workbook.styles.toUtf8());
    }
    // Written only now because the optional parts above add to `rels`.
    parts.insert(QStringLiteral("xl/_rels/workbook.xml.rels"),
                 QStringLiteral("<?xml version=\"1.0\"?><Relationships "
                                "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">%1"
                                "</Relationships>")
                     .arg(rels)
                     .toUtf8());
    // A hand-made sheet part in `extraParts` stands in place of the rows.
    if (!parts.contains(QStringLiteral("xl/worksheets/sheet1.xml")))
        parts.insert(
            QStringLiteral("xl/worksheets/sheet1.xml"),
            QStringLiteral(
                "<?xml version=\"1.0\"?><worksheet xmlns=\"%1\"><sheetData>%2</sheetData></worksheet>")
                .arg(main, workbook.rows.join(QString()))
                .toUtf8());
    writeZip(path, parts);
}

// An import without a result, as after a cancelled dialog, fails the test here. Errors thrown by
// the service pass through to the caller, which tests of refused rows rely on.
QString WorkbookTest::importFrom(const QString& file)
{
    dialogs.next = file;
    const std::optional<QString> result = await(ExcelService::importProducts(shop));
    EXPECT_TRUE(result.has_value());
    return result.value_or(QString());
}

// Returns the path the service reports, which can differ from `file`, for example by an added
// suffix.
QString WorkbookTest::exportTo(const QString& file)
{
    dialogs.next = file;
    const std::optional<QString> written = await(ExcelService::exportProducts(shop));
    EXPECT_TRUE(written.has_value());
    return written.value_or(QString());
}

// Waits up to 60 seconds. A script that does not start, runs too long, crashes or exits with a
// nonzero code fails the test and shows its standard error; the output is returned in either case.
QString WorkbookTest::python(const QString& script, const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(TAVLO_PYTHON3), QStringList{QStringLiteral("-c"), script} + arguments);
    const bool finished = process.waitForFinished(60000);
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    EXPECT_TRUE(finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        << errors.toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

QList<QVariantMap> WorkbookTest::products()
{
    return await(store().getProducts(shop));
}

// Gives the first product of that name. If there is none the test fails and the empty map makes
// later lookups return invalid values.
QVariantMap WorkbookTest::productNamed(const QString& name)
{
    for (const QVariantMap& product : products())
        if (product.value(QStringLiteral("name")).toString() == name)
            return product;
    ADD_FAILURE() << "no product " << name.toStdString();
    return {};
}

qint64 WorkbookTest::moves(const QString& reason)
{
    return scalar(QStringLiteral("SELECT COUNT(*) FROM pos_stock_moves WHERE reason = ?"), {reason})
        .toLongLong();
}
