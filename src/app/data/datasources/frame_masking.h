#pragma once

#include <QJsonObject>
#include <QString>

// Masking of credentials and message texts before a frame or a connect
// address is logged. The logger itself masks nothing, so every caller that
// logs frames goes through these.

// True for keys whose value is a credential or a message's words:
// "password", "access_token", "refresh_token", "token", "authorization",
// "pin_code", "webhook_url", "upload_url", "download_url", "text", "ephemeral_content", "query", "url",
// "token_plaintext" and any name ending in "password", "token" or "secret" (case-insensitive).
bool isSensitiveKey(const QString &key);

// Copy of `frame` with the value of every sensitive key, at any depth of
// nested objects and lists, replaced by "***". In "space.invite_link." frames
// "url" and "short_url" are masked too: an invite address admits to the space.
QJsonObject maskFrame(const QJsonObject &frame);

// The address with the value of every sensitive query parameter ("token",
// "access_token", ...) replaced by "***"; everything else is kept as written.
QString maskConnectUrl(const QString &url);

// Replaces every occurrence of `secret` (as written and percent-encoded) in
// `text` by "***"; for error texts that may quote the connect address.
QString redactSecret(const QString &text, const QString &secret);

// A link opened with the program, for a log line: scheme and host as written,
// any user information and everything after the host (path, query, fragment)
// as "***". "quorvelin://invite/AbC" gives "quorvelin://invite/***".
QString maskDeepLink(const QString &url);
