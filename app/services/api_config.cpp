/*
 * Reads the .env asset into one process-wide map and answers the API address and key from it;
 * loadEnv() or setEnv() must run before apiBaseUrl() or apiKey(), which otherwise throw.
 */
#include "services/api_config.h"

#include "services/asset_bundle.h"
#include "services/errors.h"

#include <optional>

namespace {
// An empty optional means not loaded, which differs from a loaded map without entries.
std::optional<QHash<QString, QString>>& env()
{
    static std::optional<QHash<QString, QString>> values;
    return values;
}

const QHash<QString, QString>& loadedEnv()
{
    if (!env())
        throw NotInitializedError(QStringLiteral("The .env configuration has not been loaded yet"));
    return *env();
}
} // namespace

QHash<QString, QString> parseEnv(const QString& text)
{
    QHash<QString, QString> values;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // The first equals sign splits the line, so A=b=c gives key A with value b=c. Lines
        // without a key are skipped, and a repeated key keeps its last value.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        values.insert(line.left(eq), line.mid(eq + 1));
    }
    return values;
}

QCoro::Task<> loadEnv()
{
    const QByteArray data = AssetBundle::load(QStringLiteral(".env"));
    if (data.isEmpty())
        throw EmptyFileError(QStringLiteral("The .env asset is empty"));
    setEnv(parseEnv(QString::fromUtf8(data)));
    co_return;
}

void setEnv(QHash<QString, QString> values)
{
    env() = std::move(values);
}

void resetEnv()
{
    env().reset();
}

QString defaultApiBaseUrl()
{
    return QStringLiteral(TAVLO_DEFAULT_API_BASE_URL);
}

QString apiBaseUrl()
{
    const QString value = loadedEnv().value(QStringLiteral("API_BASE_URL"));
    return value.isEmpty() ? defaultApiBaseUrl() : value;
}

// Unlike the address, a missing or empty key has no default and throws.
QString apiKey()
{
    const QString value = loadedEnv().value(QStringLiteral("API_KEY"));
    if (value.isEmpty())
        throw StateError(QStringLiteral("API_KEY is not set. Add API_KEY=<your key> to the .env file."));
    return value;
}
