#pragma once

// The text of a printed document as pdftotext (poppler-utils) reads it back, for tests that check
// what landed on the paper.

#include <QByteArray>
#include <QStringList>

// The lines of `pdf` (pdftotext -layout), runs of blanks folded to one, empty lines dropped.
QStringList pdfLines(const QByteArray& pdf);
