#pragma once

#include <QString>

// Input checks shared by the account use cases. Lengths count UTF-16 code units.
namespace auth_validation {
bool isUsernameFormat(const QString &username); // ^[a-zA-Z0-9_]+$
bool isStrictEmail(const QString &email);       // name@domain.tld, TLD of 2+ letters
bool isFourDigitPin(const QString &pin);        // exactly four ASCII digits
// True when a refused sign-in's text says the credentials were wrong.
bool mentionsBadCredentials(const QString &text);
} // namespace auth_validation
