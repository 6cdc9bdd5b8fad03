#pragma once

// WorkbookTest: a StoreTest with the shop registered and the file selector channel answered by a
// fake, plus small builders for workbooks written by hand (the parts as XML text) and a runner for
// the independent reader and writer, openpyxl.
//
//   dialogs.next = path("in.xlsx");              what the next open or save dialog answers
//   writeWorkbook(path("in.xlsx"), {.rows = {row({"Barcode", "Name"}), ...}});
//   const QString result = importFrom(path("in.xlsx"));
//   python("import openpyxl ...");               stdout of a script, fails the test on an error

#include "store_fixture.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// Answers "tavlo/file_selector" while it lives, recording each call.
class FakeFileSelector
{
public:
    FakeFileSelector();
    ~FakeFileSelector();
    FakeFileSelector(const FakeFileSelector&) = delete;
    FakeFileSelector& operator=(const FakeFileSelector&) = delete;

    struct Call
    {
        QString method;
        QVariantMap args;
    };
    // The path the dialogs answer; none: cancelled.
    std::optional<QString> next;
    QList<Call> calls;

private:
    QCoro::Task<QVariant> answer(QString method, QVariantMap args);
};

class WorkbookTest : public StoreTest
{
protected:
    void SetUp() override;

public:
    // ---- Workbooks written by hand (public, so the screen tests build them too) ----

    // A workbook made of parts written by hand: the sheet's rows as XML text, and optionally the
    // shared strings, the styles and more parts.
    struct Workbook
    {
        QString sheetName = QStringLiteral("Products");
        QStringList rows = {};
        QStringList sharedStrings = {}; // each the inner XML of one <si>
        QString styles = {};            // the whole styles part
        QString workbookPr = {};        // attributes of <workbookPr>
        QMap<QString, QByteArray> extraParts = {};
    };
    static void writeWorkbook(const QString& path, const Workbook& workbook);
    // The zip package of these parts, stored or deflated.
    static void writeZip(const QString& path, const QMap<QString, QByteArray>& parts);

    // A <row> of inline-string cells A, B, ... from texts; an empty text leaves its cell out.
    static QString row(qint64 number, const QStringList& texts);
    static QString headerRow() { return row(1, headers()); }
    static QStringList headers();

protected:
    // Imports through the open dialog; the result text.
    QString importFrom(const QString& file);
    // Exports through the save dialog to `file`; the path written.
    QString exportTo(const QString& file);

    // Runs a Python script with openpyxl; its standard output.
    static QString python(const QString& script, const QStringList& arguments = {});

    static QList<QVariantMap> products();
    static QVariantMap productNamed(const QString& name);
    static qint64 moves(const QString& reason);

    FakeFileSelector dialogs;
};
