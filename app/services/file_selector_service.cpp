#include "services/file_selector_service.h"

#include "messenger.h"

namespace {

std::optional<QString> chosenPath(const QVariant& answer)
{
    const QString path = answer.toString();
    return path.isEmpty() ? std::nullopt : std::optional(path);
}

} // namespace

QCoro::Task<std::optional<QString>> FileSelectorService::getSavePath(QString title, QString suggestedName,
                                                                     QStringList extensions)
{
    const QVariantMap args{{QStringLiteral("title"), title},
                           {QStringLiteral("suggestedName"), suggestedName},
                           {QStringLiteral("extensions"), extensions}};
    const QVariant answer =
        co_await tavlo::platform::Messenger::instance().invoke(channel, QStringLiteral("getSavePath"), args);
    co_return chosenPath(answer);
}

QCoro::Task<std::optional<QString>> FileSelectorService::openFile(QString title, QStringList extensions)
{
    const QVariantMap args{{QStringLiteral("title"), title}, {QStringLiteral("extensions"), extensions}};
    const QVariant answer =
        co_await tavlo::platform::Messenger::instance().invoke(channel, QStringLiteral("openFile"), args);
    co_return chosenPath(answer);
}
