#pragma once

#include "media/sfu/sfu_parameters.h"

#include <QByteArray>

#include <optional>

// webrtcbin does not check the server's certificate against the fingerprint
// the server announced; we do, from the certificate its DTLS transport
// reports (PEM). None when the text holds no certificate.
std::optional<QString> sha256Fingerprint(const QByteArray &pem);
// A mismatch, a missing certificate or no SHA-256 fingerprint fails.
bool certificateMatches(const QByteArray &pem, const DtlsParameters &server);
