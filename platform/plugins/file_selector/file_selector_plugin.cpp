// Open and save dialogs for the app: Qt's file dialog, opened window-modal with open() and awaited,
// so no nested event loop runs while the user chooses.
#include "file_selector_plugin.h"

#include "plugin_support.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>

namespace tavlo::platform::file_selector {

namespace {

const QString channel = QStringLiteral("tavlo/file_selector");

[[noreturn]] void fail(const QString& method, const QString& message)
{
    throw ChannelError(channel, method, message);
}

// Over the window the user works in (an editor dialog, say), so it shows on top of it.
QWidget* dialogParent()
{
    QWidget* window = QApplication::activeWindow();
    return window && window->isVisible() ? window : nullptr;
}

// "Pictures (*.jpg *.png)"; extensions are letters and digits only, so a caller's text cannot turn
// into another pattern.
QString nameFilter(const QString& method, const QVariantMap& args)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,10}$"));
    QStringList patterns;
    for (const QString& extension : args.value(QStringLiteral("extensions")).toStringList()) {
        if (!plain.match(extension).hasMatch())
            fail(method, QStringLiteral("not a file extension: %1").arg(extension));
        patterns.append(QStringLiteral("*.") + extension);
    }
    if (patterns.isEmpty())
        return {};
    QString label = args.value(QStringLiteral("filterLabel")).toString();
    label.remove(QLatin1Char('(')).remove(QLatin1Char(')'));
    if (label.trimmed().isEmpty())
        label = QStringLiteral("Files");
    return QStringLiteral("%1 (%2)").arg(label.trimmed(), patterns.join(QLatin1Char(' ')));
}

QString startFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

QCoro::Task<QVariant> choose(QString method, QVariantMap args)
{
    const bool saving = method == QLatin1String("saveFile");
    const QString filter = nameFilter(method, args);
    QPointer<QFileDialog> dialog = new QFileDialog(
        dialogParent(), args.value(QStringLiteral("title")).toString(), startFolder(), filter);
    dialog->setObjectName(QStringLiteral("fileSelectorDialog"));
    if (saving) {
        // Only a file name is taken from the caller; the folder is the user's choice.
        const QString name = QFileInfo(args.value(QStringLiteral("suggestedName")).toString()).fileName();
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        const QStringList extensions = args.value(QStringLiteral("extensions")).toStringList();
        if (!extensions.isEmpty())
            dialog->setDefaultSuffix(extensions.first());
        if (!name.isEmpty())
            dialog->selectFile(name);
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
    }
    dialog->open();
    const int code = co_await qCoro(dialog.data(), &QDialog::finished);
    const QString path = dialog && code == QDialog::Accepted ? dialog->selectedFiles().value(0) : QString();
    if (dialog)
        dialog->deleteLater();
    if (path.isEmpty())
        co_return QVariant();
    co_return path;
}

} // namespace

QCoro::Task<QVariant> handle(QString method, QVariantMap args)
{
    if (method == QLatin1String("openFile") || method == QLatin1String("saveFile"))
        co_return co_await choose(method, args);
    fail(method, QStringLiteral("unknown method"));
}

} // namespace tavlo::platform::file_selector

extern "C" void TavloFileSelectorPluginRegister(TavloPluginRegistrarRef registrar)
{
    if (auto* messenger = tavlo::platform::messengerOf(registrar))
        messenger->setHandler(QStringLiteral("tavlo/file_selector"), tavlo::platform::file_selector::handle);
}
