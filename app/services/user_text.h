#pragma once

#include <QString>

#include <exception>

class DbRuleException;

// What the user reads for a refusal of the data store: the translated code, then the translated
// right in parentheses for "perm_denied", or a blank and the detail for the stock and refund limits.
QString ruleText(const DbRuleException& refusal);

// What the user reads for any failure: a refusal as above, another error by its own text, and the
// translated "server_error" when it has none.
QString errorText(const std::exception& failure);

// What the sign-in and sign-up screens show for a failure: a problem of this computer's database
// or configuration by its own message (it names the file), anything else as "server_error".
QString accountFailureText(const std::exception& failure);
