#pragma once

#include <QString>

#include <stdexcept>

// Failures that are not business-rule refusals: configuration, files and programming order.
class AppError : public std::runtime_error
{
public:
    explicit AppError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

class StateError : public AppError
{
public:
    using AppError::AppError;
};

class NotInitializedError : public AppError
{
public:
    using AppError::AppError;
};

class FileNotFoundError : public AppError
{
public:
    using AppError::AppError;
};

class EmptyFileError : public AppError
{
public:
    using AppError::AppError;
};

// A file of this computer (the database, the configuration) that cannot be used; the message is
// the user's text and says which file and what became of it.
class LocalDataError : public StateError
{
public:
    using StateError::StateError;
};
