// Printing through CUPS: the printers are the CUPS destinations, a job goes in through `lp`, and the
// dialogs are Qt's. Documents arrive as finished PDF bytes and are handed on unchanged.
#include "printing_plugin.h"

#include "plugin_support.h"

#include <QApplication>
#include <QCoro/QCoroProcess>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <chrono>
#include <memory>

namespace tavlo::platform::printing {

namespace {

const QString channel = QStringLiteral("tavlo/printing");
constexpr std::chrono::seconds commandTimeout{60};

[[noreturn]] void fail(const QString& method, const QString& message)
{
    throw ChannelError(channel, method, message);
}

// Runs a CUPS client program (arguments as a list, never through a shell) and answers its output.
QCoro::Task<QByteArray> runCups(QString method, QString program, QStringList arguments, QByteArray input = {})
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!co_await qCoro(process).start(QIODevice::ReadWrite))
        fail(method, QStringLiteral("%1 could not be started: %2").arg(program, process.errorString()));
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    if (!co_await qCoro(process).waitForFinished(commandTimeout)) {
        process.kill();
        fail(method, QStringLiteral("%1 did not finish").arg(program));
    }
    const QByteArray output = process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString error = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        fail(method, error.isEmpty() ? QStringLiteral("%1 failed").arg(program) : error);
    }
    co_return output;
}

QCoro::Task<QStringList> listPrinters()
{
    // One destination name a line, instances as "name/instance".
    // (A named list: g++ 12 mis-compiles a braced list handed to a coroutine inside one.)
    const QStringList arguments{QStringLiteral("-e")};
    const QByteArray output =
        co_await runCups(QStringLiteral("listPrinters"), QStringLiteral("lpstat"), arguments);
    QStringList names;
    for (const QString& line : QString::fromLocal8Bit(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString name = line.trimmed();
        if (!name.isEmpty())
            names.append(name);
    }
    co_return names;
}

QCoro::Task<> printOn(QString method, QString printer, QString jobName, QByteArray pdf, int copies = 1)
{
    if (printer.isEmpty())
        fail(method, QStringLiteral("No printer given"));
    if (pdf.isEmpty())
        fail(method, QStringLiteral("No document given"));
    QStringList arguments{QStringLiteral("-d"), printer};
    if (!jobName.isEmpty())
        arguments << QStringLiteral("-t") << jobName;
    if (copies > 1)
        arguments << QStringLiteral("-n") << QString::number(copies);
    // No file argument: lp reads the document from its standard input.
    co_await runCups(method, QStringLiteral("lp"), arguments, pdf);
}

// The application's main window, never a dialog that may be closing: a dialog parented to it would
// be destroyed with it before its answer arrives.
QWidget* dialogParent()
{
    QWidget* window = QApplication::activeWindow();
    while (window && window->parentWidget())
        window = window->parentWidget()->window();
    return window && window->isVisible() ? window : nullptr;
}

QCoro::Task<QString> printDialog(QByteArray pdf, QString jobName)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(jobName);
    QPointer<QPrintDialog> dialog = new QPrintDialog(printer.get(), dialogParent());
    dialog->setWindowTitle(QStringLiteral("Print"));
    // The document is one finished page: nothing to choose but the printer and the copies.
    dialog->setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog->setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog->setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    dialog->open();
    const int code = co_await qCoro(dialog.data(), &QDialog::finished);
    if (dialog)
        dialog->deleteLater();
    if (code != QDialog::Accepted)
        co_return QStringLiteral("cancelled");

    if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty()) {
        // "Print to file": the document already is the PDF to write.
        QSaveFile file(printer->outputFileName());
        if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit())
            fail(QStringLiteral("printDialog"),
                 QStringLiteral("Cannot write %1: %2").arg(printer->outputFileName(), file.errorString()));
        co_return QStringLiteral("printed");
    }
    co_await printOn(QStringLiteral("printDialog"), printer->printerName(), jobName, pdf,
                     printer->copyCount());
    co_return QStringLiteral("printed");
}

QCoro::Task<QVariant> savePdf(QByteArray pdf, QString fileName)
{
    // Only a file name is taken from the caller; the folder is the user's choice.
    const QString name = QFileInfo(fileName).fileName();
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!QFileInfo(folder).isDir())
        folder = QDir::homePath();
    QPointer<QFileDialog> dialog =
        new QFileDialog(dialogParent(), QStringLiteral("Save PDF"), QDir(folder).filePath(name),
                        QStringLiteral("PDF (*.pdf)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(QStringLiteral("pdf"));
    dialog->selectFile(name);
    dialog->open();
    const int code = co_await qCoro(dialog.data(), &QDialog::finished);
    const QString path = dialog && code == QDialog::Accepted ? dialog->selectedFiles().value(0) : QString();
    if (dialog)
        dialog->deleteLater();
    if (path.isEmpty())
        co_return QVariant();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit())
        fail(QStringLiteral("savePdf"), QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    co_return path;
}

} // namespace

QCoro::Task<QVariant> handle(QString method, QVariantMap args)
{
    if (method == QLatin1String("listPrinters"))
        co_return co_await listPrinters();
    if (method == QLatin1String("printPdf")) {
        co_await printOn(method, args.value(QStringLiteral("printer")).toString(),
                         args.value(QStringLiteral("name")).toString(),
                         args.value(QStringLiteral("bytes")).toByteArray());
        co_return true;
    }
    if (method == QLatin1String("printDialog"))
        co_return co_await printDialog(args.value(QStringLiteral("bytes")).toByteArray(),
                                       args.value(QStringLiteral("name")).toString());
    if (method == QLatin1String("savePdf"))
        co_return co_await savePdf(args.value(QStringLiteral("bytes")).toByteArray(),
                                   args.value(QStringLiteral("fileName")).toString());
    fail(method, QStringLiteral("unknown method"));
}

} // namespace tavlo::platform::printing

extern "C" void TavloPrintingPluginRegister(TavloPluginRegistrarRef registrar)
{
    if (auto* messenger = tavlo::platform::messengerOf(registrar))
        messenger->setHandler(QStringLiteral("tavlo/printing"), tavlo::platform::printing::handle);
}
