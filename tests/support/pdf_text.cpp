/*
 * Runs pdftotext on a temporary copy of the PDF; a tool that cannot start or exceeds 30 seconds
 * gives an empty list.
 */
#include "pdf_text.h"

#include <QProcess>
#include <QTemporaryFile>

QStringList pdfLines(const QByteArray& pdf)
{
    QTemporaryFile file;
    if (!file.open())
        return {};
    file.write(pdf);
    // The tool opens the file by name, so bytes still buffered here would be missing.
    file.flush();
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"),
               {QStringLiteral("-layout"), file.fileName(), QStringLiteral("-")});
    if (!tool.waitForFinished(30000))
        return {};
    QStringList lines;
    for (const QString& line : QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QString folded = line.simplified();
        if (!folded.isEmpty())
            lines.append(folded);
    }
    return lines;
}
