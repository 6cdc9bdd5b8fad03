#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

// Server configuration from the ".env" asset, loaded once at start.

// Fails with FileNotFoundError when the asset is missing and EmptyFileError when it is empty.
QCoro::Task<> loadEnv();

// Reads KEY=VALUE lines; a trailing carriage return is dropped, blank lines and "#" lines are skipped.
// Values are taken as they stand.
QHash<QString, QString> parseEnv(const QString& text);

// Replaces the loaded configuration (tests, and loadEnv itself).
void setEnv(QHash<QString, QString> values);
void resetEnv();

// API_BASE_URL when set and not empty, else the built-in default server.
QString apiBaseUrl();
// API_KEY; fails with StateError when it is missing or empty.
QString apiKey();
QString defaultApiBaseUrl();
