#pragma once

#include "core/config/api_config.h"
#include "core/logging/api_logger.h"
#include "domain/entities/space_invite_preview.h"

#include <QCoro/QCoroTask>
#include <QString>

// The public preview of an invite token: one unauthenticated GET of
// "/api/space/invite/<token>" on the server's HTTP address. The token is one
// percent-encoded path segment; redirects are followed only to the same
// origin; the body is read up to kMaxBodyBytes; every wait runs on the process
// clock. Failures are ApiException kinds; an unknown token is a "not_found"
// preview.
namespace invite_preview {

inline constexpr qint64 kMaxBodyBytes = 256 * 1024;

// "<empty>", "ab...", or "abcd...wxyz": how a token appears in log lines.
QString redactToken(const QString &token);
// `value` with every occurrence of the trimmed token written redacted.
QString redactText(const QString &value, const QString &token);

[[nodiscard]] QCoro::Task<SpaceInvitePreview> fetch(ApiConfig config, ApiLogger logger, QString token);

} // namespace invite_preview
