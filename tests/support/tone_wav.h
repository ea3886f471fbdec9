#pragma once

#include <QByteArray>
#include <QtEndian>

#include <cmath>
#include <functional>

// A mono 16-bit PCM WAV of `samples` samples at `rate`: a 440 Hz tone whose
// amplitude (0..32767) `level` gives per sample; silence without a level.
inline QByteArray toneWav(int rate, int samples, const std::function<double(int sample)> &level = {})
{
    QByteArray data(samples * 2, '\0');
    if (level) {
        for (int i = 0; i < samples; ++i)
            qToLittleEndian<qint16>(qint16(level(i) * std::sin(2 * M_PI * 440 * i / rate)), data.data() + i * 2);
    }
    QByteArray wav("RIFF");
    const auto put = [&wav](quint32 value, int bytes) {
        char b[4];
        qToLittleEndian<quint32>(value, b);
        wav.append(b, bytes);
    };
    put(quint32(36 + data.size()), 4);
    wav.append("WAVEfmt ");
    put(16, 4);
    put(1, 2); // PCM
    put(1, 2); // mono
    put(quint32(rate), 4);
    put(quint32(rate * 2), 4);
    put(2, 2);
    put(16, 2);
    wav.append("data");
    put(quint32(data.size()), 4);
    return wav + data;
}
