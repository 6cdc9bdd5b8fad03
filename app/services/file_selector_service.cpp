/*
 * Asks the platform for a file path by sending a method name and an argument map over the file
 * selector channel. openFile and saveFile only build the map; both go through one helper, which
 * awaits the answer and turns an empty path into none.
 */
#include "services/file_selector_service.h"

#include "messenger.h"

#include <QImageReader>
#include <QVariantMap>

namespace {

// Both parameters are taken by value, so they live in the coroutine's frame for as long as the
// dialog is open.
QCoro::Task<std::optional<QString>> ask(QString method, QVariantMap args)
{
    const QString name = QString::fromLatin1(FileSelectorService::channel);
    const QVariant answer = co_await tavlo::platform::Messenger::instance().invoke(name, method, args);
    const QString path = answer.toString();
    // A null answer also converts to an empty string, so it counts as a cancelled dialog too.
    if (path.isEmpty())
        co_return std::nullopt;
    co_return path;
}

} // namespace

QStringList FileSelectorService::pictureExtensions()
{
    // Photo formats only, and only those the decoder on this machine reads.
    static const char* const photoFormats[] = {"jpg", "jpeg", "png", "gif", "bmp", "webp", "tif", "tiff"};
    const QList<QByteArray> readable = QImageReader::supportedImageFormats();
    QStringList extensions;
    // Each spelling is looked up by itself, and the result keeps the order of the array above.
    for (const char* format : photoFormats)
        if (readable.contains(QByteArray(format)))
            extensions.append(QString::fromLatin1(format));
    return extensions;
}

QCoro::Task<std::optional<QString>> FileSelectorService::openFile(QString title, QString filterLabel,
                                                                  QStringList extensions)
{
    QVariantMap args;
    args.insert(QStringLiteral("title"), title);
    args.insert(QStringLiteral("filterLabel"), filterLabel);
    args.insert(QStringLiteral("extensions"), extensions);
    co_return co_await ask(QStringLiteral("openFile"), args);
}

QCoro::Task<std::optional<QString>> FileSelectorService::saveFile(QString title, QString suggestedName,
                                                                  QString filterLabel, QStringList extensions)
{
    QVariantMap args;
    args.insert(QStringLiteral("title"), title);
    args.insert(QStringLiteral("suggestedName"), suggestedName);
    args.insert(QStringLiteral("filterLabel"), filterLabel);
    args.insert(QStringLiteral("extensions"), extensions);
    co_return co_await ask(QStringLiteral("saveFile"), args);
}
