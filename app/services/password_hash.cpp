/*
 * Makes and checks salted password hashes. make derives a hash from a new salt and returns both,
 * and both must be kept, since the hash text does not contain the salt. matches picks one of three
 * forms from the stored values, recomputes the hash and compares it with sameText; isCurrent tells
 * a caller whether a row already has the form that make produces.
 */
#include "services/password_hash.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace {

const QString prefix = QStringLiteral("pbkdf2_sha256$");

// The salt goes in as its text, not as the bytes its hex digits stand for; changing that would
// break stored hashes.
QString pbkdf2(const QString& salt, const QString& password, int iterations)
{
    return QString::fromLatin1(QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256,
                                                                  password.toUtf8(), salt.toUtf8(),
                                                                  iterations, 32)
                                   .toHex());
}

// Compares without stopping at the first difference, so the time taken tells nothing.
bool sameText(const QString& a, const QString& b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    if (x.size() != y.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < x.size(); ++i)
        diff |= static_cast<unsigned char>(x[i] ^ y[i]);
    return diff == 0;
}

} // namespace

QString PasswordHash::newSalt()
{
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toHex());
}

PasswordHash::Stored PasswordHash::make(const QString& password)
{
    const QString salt = newSalt();
    return {prefix + QString::number(iterations) + QLatin1Char('$') + pbkdf2(salt, password, iterations),
            salt};
}

bool PasswordHash::matches(const QString& storedHash, const std::optional<QString>& salt,
                           const QString& password)
{
    if (!salt)
        return sameText(storedHash, legacyUnsalted(password));
    if (!storedHash.startsWith(prefix))
        return sameText(storedHash, legacySalted(*salt, password));
    // What follows the prefix must be a count and a digest; with any other number of parts ok
    // stays false and the hash is refused.
    const QStringList parts = storedHash.mid(prefix.size()).split(QLatin1Char('$'));
    bool ok = false;
    const int rounds = parts.size() == 2 ? parts[0].toInt(&ok) : 0;
    if (!ok || rounds < 1)
        return false;
    // The stored count is used, not iterations, so raising the constant keeps existing hashes
    // valid.
    return sameText(parts[1], pbkdf2(*salt, password, rounds));
}

bool PasswordHash::isCurrent(const QString& storedHash)
{
    // The closing $ keeps 100000 from matching a count such as 1000000.
    return storedHash.startsWith(prefix + QString::number(iterations) + QLatin1Char('$'));
}

QString PasswordHash::legacySalted(const QString& salt, const QString& password)
{
    return QString::fromLatin1(
        QCryptographicHash::hash((salt + password).toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString PasswordHash::legacyUnsalted(const QString& password)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256).toHex());
}
