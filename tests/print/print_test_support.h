#pragma once

#include "test_access.h"
#include "fake_printer.h"
#include "messenger.h"
#include "services/print_service.h"

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

// Reads printed PDFs back with poppler's tools, as a person checking the paper would.
namespace pdf {

struct Word
{
    QString text;
    QRectF box; // in points from the page's top-left corner
};

QString text(const QByteArray& bytes);      // pdftotext -layout
QList<Word> words(const QByteArray& bytes); // pdftotext -bbox
QSizeF pageSize(const QByteArray& bytes);   // of the first page, in points
int pageCount(const QByteArray& bytes);
QStringList fonts(const QByteArray& bytes); // base names of the embedded fonts
// The lines of the text with runs of blanks folded to one, empty lines dropped.
QStringList lines(const QByteArray& bytes);

} // namespace pdf

// Runs a program to its end; its standard output, or an empty text with `ok` false.
QString runTool(const QString& program, const QStringList& arguments, bool* ok = nullptr,
                const QByteArray& input = {});

// The asset folder the build fills and the document fonts from it.
void useBuiltAssets();
PrintTheme builtTheme();

// A small document to hand to the printing steps.
PrintDoc smallDoc(const ReceiptPaper& paper = ReceiptPaper::mm80());
