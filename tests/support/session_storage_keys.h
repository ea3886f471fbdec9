#pragma once

#include <QStringList>

// The keys the token store keeps a session under (the access token lives in
// memory only), in the order it writes them.
inline QStringList sessionStorageKeys()
{
    return { "refresh_token", "session_id", "token_expiry", "user_id", "username", "email", "email_verified" };
}
