#pragma once

#include <QString>

#include <optional>

// Password hashes of the local user table, in the existing pos_users columns:
// - current form: password_hash "pbkdf2_sha256$<iterations>$<64 hex digits>" (PBKDF2-HMAC-SHA256 of
//   the UTF-8 password, keyed by the UTF-8 salt text), password_salt 32 lower-case hex digits;
// - older salted form: SHA-256 of the salt text followed by the password, 64 hex digits;
// - oldest form: password_salt NULL, SHA-256 of the password alone.
// The older forms still verify and are replaced by the current form on the next successful match.
// Deriving a current-form hash is deliberately slow: keep it off the database thread.
class PasswordHash
{
public:
    struct Stored
    {
        QString hash;
        QString salt;
    };

    static constexpr int iterations = 100000;

    // 16 bytes from the system's secure random source as 32 lower-case hex digits.
    static QString newSalt();
    // A fresh salt and the current-form hash of `password`.
    static Stored make(const QString& password);
    static bool matches(const QString& storedHash, const std::optional<QString>& salt,
                        const QString& password);
    // Whether a stored hash is in the current form (else it is upgraded after a match).
    static bool isCurrent(const QString& storedHash);

    // The older forms, for verification and for building old rows in tests.
    static QString legacySalted(const QString& salt, const QString& password);
    static QString legacyUnsalted(const QString& password);
};
