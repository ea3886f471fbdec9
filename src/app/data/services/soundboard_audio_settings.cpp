/*
 * Holds the mute flag and volume in memory, fills them from QSettings on the first load(), and
 * writes a changed value back as text after emitting changed().
 */
#include "data/services/soundboard_audio_settings.h"

#include <algorithm>
#include <cmath>

SoundboardAudioSettings::SoundboardAudioSettings(std::unique_ptr<QSettings> settings, QObject *parent)
    : SoundboardAudioPreferences(parent)
    , _settings(settings ? std::move(settings) : std::make_unique<QSettings>())
{
}

void SoundboardAudioSettings::load()
{
    if (_loaded)
        return;
    _muted = _settings->value(mutedKey).toString() == QLatin1String("true");
    bool ok = false;
    const double stored = _settings->value(volumeKey).toString().toDouble(&ok);
    if (ok && std::isfinite(stored))
        _volume = stored;
    _volume = std::clamp(_volume, 0.0, 1.0);
    _loaded = true;
    emit changed();
}

void SoundboardAudioSettings::setVolume(double volume)
{
    // NaN and both infinities become 0, so positive infinity gives silence rather than full
    // volume.
    volume = std::clamp(std::isfinite(volume) ? volume : 0.0, 0.0, 1.0);
    // Smaller steps are dropped, in line with the three decimals stored: 0.5004 after 0.5 changes
    // nothing.
    if (std::abs(volume - _volume) < 0.001)
        return;
    _volume = volume;
    emit changed();
    _settings->setValue(volumeKey, QString::number(volume, 'f', 3));
}

void SoundboardAudioSettings::setMuted(bool muted)
{
    if (muted == _muted)
        return;
    _muted = muted;
    emit changed();
    _settings->setValue(mutedKey, muted ? QStringLiteral("true") : QStringLiteral("false"));
}

#include "moc_soundboard_audio_settings.cpp"
