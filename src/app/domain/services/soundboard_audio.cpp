#include "domain/services/soundboard_audio.h"

#include <algorithm>
#include <cmath>

SoundboardAudioException::SoundboardAudioException(
    QString message, std::optional<int> httpStatus, bool outputUnconfirmed)
    : ApiException(std::move(message))
    , _httpStatus(httpStatus)
    , _outputUnconfirmed(outputUnconfirmed)
{
}

QString SoundboardAudioException::toString() const
{
    return QStringLiteral("SoundboardAudioException: ") + _message;
}

double soundboardVolumePercent(double volume, double volumeOffsetDb)
{
    const double gain = std::pow(10.0, volumeOffsetDb / 20.0);
    return std::clamp(std::clamp(volume, 0.0, 1.0) * gain * 100.0, 0.0, 200.0);
}

SoundboardAudio::~SoundboardAudio() = default;

#include "moc_soundboard_audio.cpp"
