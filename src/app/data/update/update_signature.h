#pragma once

#include <QByteArray>

#include <optional>

// Ed25519 detached signatures of the update manifest (libsodium).
namespace update_signature {

// The 64-byte signature in a ".sig" file: the raw bytes, or their base64
// text (surrounding white space ignored). None for anything else.
std::optional<QByteArray> parse(const QByteArray &file);

// Whether `signature` signs exactly `message` under the 32-byte `publicKey`.
bool verify(const QByteArray &message, const QByteArray &signature, const QByteArray &publicKey);

} // namespace update_signature
