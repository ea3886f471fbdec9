/*
 * Holds the channel names shared by the app and its host. Handlers are looked up by exact text, so
 * both ends must use the same string.
 */
#pragma once

#include <QString>

// The host's five native channels.
namespace channel_names {
inline const QString apns = QStringLiteral("com.brontaveapp.quorvelin/apns");
inline const QString sound = QStringLiteral("com.brontaveapp.quorvelin/sound");
inline const QString videoEffects = QStringLiteral("com.brontaveapp.quorvelin/video_effects");
inline const QString appearance = QStringLiteral("com.brontaveapp.quorvelin/appearance");
inline const QString deepLinks = QStringLiteral("com.brontaveapp.quorvelin/deep_links");
} // namespace channel_names
