// The open and save dialogs, as Qt's file dialogs over the app's window. They only choose a path:
// reading and writing the file is the caller's business.
#include "file_selector_plugin.h"

#include "plugin_support.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

namespace tavlo::platform::file_selector {

namespace {

const QString channel = QStringLiteral("tavlo/file_selector");

QWidget* dialogParent()
{
    QWidget* window = QApplication::activeWindow();
    while (window && window->parentWidget())
        window = window->parentWidget()->window();
    return window && window->isVisible() ? window : nullptr;
}

// "Files (*.xlsx *.xls)" for the allowed extensions, every file without any.
QString nameFilter(const QStringList& extensions)
{
    QStringList patterns;
    for (const QString& extension : extensions)
        patterns << QStringLiteral("*.") + extension;
    return patterns.isEmpty() ? QString() : QStringLiteral("(%1)").arg(patterns.join(QLatin1Char(' ')));
}

QString startFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

QCoro::Task<QVariant> choose(QFileDialog* opened)
{
    QPointer<QFileDialog> dialog(opened);
    dialog->open();
    const int code = co_await qCoro(dialog.data(), &QDialog::finished);
    const QString path = dialog && code == QDialog::Accepted ? dialog->selectedFiles().value(0) : QString();
    if (dialog)
        dialog->deleteLater();
    co_return path.isEmpty() ? QVariant() : QVariant(path);
}

QCoro::Task<QVariant> getSavePath(QString title, QString suggestedName, QStringList extensions)
{
    // Only a file name is taken from the caller; the folder is the user's choice.
    const QString name = QFileInfo(suggestedName).fileName();
    auto* dialog =
        new QFileDialog(dialogParent(), title, QDir(startFolder()).filePath(name), nameFilter(extensions));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(name);
    co_return co_await choose(dialog);
}

QCoro::Task<QVariant> openFile(QString title, QStringList extensions)
{
    auto* dialog = new QFileDialog(dialogParent(), title, startFolder(), nameFilter(extensions));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    co_return co_await choose(dialog);
}

} // namespace

QCoro::Task<QVariant> handle(QString method, QVariantMap args)
{
    const QString title = args.value(QStringLiteral("title")).toString();
    const QStringList extensions = args.value(QStringLiteral("extensions")).toStringList();
    if (method == QLatin1String("getSavePath"))
        co_return co_await getSavePath(title, args.value(QStringLiteral("suggestedName")).toString(),
                                       extensions);
    if (method == QLatin1String("openFile"))
        co_return co_await openFile(title, extensions);
    throw ChannelError(channel, method, QStringLiteral("unknown method"));
}

} // namespace tavlo::platform::file_selector

extern "C" void TavloFileSelectorPluginRegister(TavloPluginRegistrarRef registrar)
{
    if (auto* messenger = tavlo::platform::messengerOf(registrar))
        messenger->setHandler(QStringLiteral("tavlo/file_selector"), tavlo::platform::file_selector::handle);
}
