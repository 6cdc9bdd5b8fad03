/*
 * Reads PDF bytes back by running poppler's command-line tools on them and picking values out of
 * the text they print. The readers go through withFile, which puts the bytes into a temporary
 * file, and then runTool, which runs the program and records a test failure if it does not
 * succeed. A failed run gives empty text, so a reader then returns an empty result, an invalid
 * size or -1 and the test carries on. The last functions point the asset bundle at the built
 * assets and lay out a small receipt with the fonts from there.
 */
#include "print_test_support.h"

#include "await.h"
#include "services/asset_bundle.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <gtest/gtest.h>

// Succeeds only if the program starts, ends within 60 seconds, does not crash and exits with 0. A
// failure is added to the running test even when the caller passes `ok`.
QString runTool(const QString& program, const QStringList& arguments, bool* ok, const QByteArray& input)
{
    QProcess process;
    process.start(program, arguments);
    const bool started = process.waitForStarted();
    if (started) {
        process.write(input);
        // Closing the channel tells the program that its input has ended; one that reads to the
        // end would otherwise wait until the time-out.
        process.closeWriteChannel();
    }
    const bool finished = started && process.waitForFinished(60000);
    const bool success = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (ok)
        *ok = success;
    if (!success)
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
    return success ? QString::fromUtf8(process.readAllStandardOutput()) : QString();
}

namespace {

// poppler's tools read files; each call gets its own.
QString withFile(const QByteArray& bytes, const QString& program, QStringList arguments)
{
    // The name is relative, so the file lands in the working directory. It is removed when `file`
    // goes out of scope, which is late enough because runTool waits for the program.
    QTemporaryFile file(QStringLiteral("print_test_XXXXXX.pdf"));
    if (!file.open()) {
        ADD_FAILURE() << "cannot write a temporary PDF";
        return {};
    }
    file.write(bytes);
    // The tool opens the file by name while it is still open here, so buffered bytes must be
    // written out first.
    file.flush();
    // "%f" stands for the file's path and must be a whole argument, not part of one.
    for (auto& argument : arguments)
        if (argument == QLatin1String("%f"))
            argument = file.fileName();
    return runTool(program, arguments);
}

} // namespace

namespace pdf {

QString text(const QByteArray& bytes)
{
    return withFile(bytes, QStringLiteral("pdftotext"),
                    {QStringLiteral("-layout"), QStringLiteral("%f"), QStringLiteral("-")});
}

QStringList lines(const QByteArray& bytes)
{
    QStringList result;
    for (const QString& line : text(bytes).split(QLatin1Char('\n'))) {
        // The layout mode pads columns with blanks: "Tea      2     50.00" becomes "Tea 2 50.00".
        const QString folded = line.simplified();
        if (!folded.isEmpty())
            result.append(folded);
    }
    return result;
}

QList<Word> words(const QByteArray& bytes)
{
    const QString html = withFile(bytes, QStringLiteral("pdftotext"),
                                  {QStringLiteral("-bbox"), QStringLiteral("%f"), QStringLiteral("-")});
    // Groups 1 to 4 are left, top, right and bottom, group 5 is the word. The box below is built
    // from the two corners in that order.
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    QList<Word> result;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        result.append({m.captured(5), QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                             QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
    }
    return result;
}

QSizeF pageSize(const QByteArray& bytes)
{
    const QString info = withFile(bytes, QStringLiteral("pdfinfo"), {QStringLiteral("%f")});
    static const QRegularExpression size(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts"));
    const auto m = size.match(info);
    // Without a match the size is invalid, with a width of -1, so a comparison with a real paper
    // width fails.
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

int pageCount(const QByteArray& bytes)
{
    const QString info = withFile(bytes, QStringLiteral("pdfinfo"), {QStringLiteral("%f")});
    static const QRegularExpression pages(QStringLiteral("Pages:\\s+(\\d+)"));
    const auto m = pages.match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QStringList fonts(const QByteArray& bytes)
{
    const QString table = withFile(bytes, QStringLiteral("pdffonts"), {QStringLiteral("%f")});
    QStringList names;
    // Rows after the two header lines; the first column is the (subset-prefixed) name.
    const QStringList rows = table.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (qsizetype i = 2; i < rows.size(); ++i) {
        QString name = rows[i].section(QLatin1Char(' '), 0, 0);
        // A subset font's name starts with six letters and a plus sign: "ABCDEF+Sans" becomes
        // "Sans". Other names stay whole.
        if (name.size() > 7 && name.at(6) == QLatin1Char('+'))
            name = name.mid(7);
        names.append(name);
    }
    return names;
}

} // namespace pdf

void useBuiltAssets()
{
    // The environment variable wins over the folder compiled in; unset and empty count the same.
    const QString folder = qEnvironmentVariable("TAVLO_ASSET_DIR");
    AssetBundle::setRoot(folder.isEmpty() ? QStringLiteral(TAVLO_BUILT_ASSET_DIR) : folder);
}

PrintTheme builtTheme()
{
    // The root must be set before the theme is loaded, as the fonts come from there.
    useBuiltAssets();
    return await(PrintServiceTestAccess::loadTheme());
}

PrintDoc smallDoc(const ReceiptPaper& paper)
{
    return PrintServiceTestAccess::layout(paper, {{"Tea", "2", "5.00"}}, {}, {}, {{"TOTAL", "5.00"}},
                                          QStringLiteral("RECEIPT"), {}, QDateTime::currentDateTime(),
                                          builtTheme());
}
