#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

// Where bearer tokens live: the platform's protected store for the current user's secrets, never
// the preferences file. Failures of the store itself surface as StateError.
class CredentialStore
{
public:
    virtual ~CredentialStore() = default;

    // The stored text, or none when nothing is stored under the key.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Removing a key that holds nothing is not an error.
    virtual QCoro::Task<> remove(QString key) = 0;
};

// The product's store: QtKeychain (Secret Service on Linux, the Credential Manager on Windows),
// with its plain-text fallback switched off.
class KeychainCredentialStore : public CredentialStore
{
public:
    explicit KeychainCredentialStore(QString service = QStringLiteral("TavloPOS"));

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    QString _service;
};

// Kept in memory only; what the tests use.
class MemoryCredentialStore : public CredentialStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    bool contains(const QString& key) const { return _values.contains(key); }
    QHash<QString, QString> values() const { return _values; }

private:
    QHash<QString, QString> _values;
};
