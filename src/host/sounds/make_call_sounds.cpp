// Writes the program's call sounds as small WAV files (22.05 kHz, mono,
// 16-bit) into the folder given as the only argument: short plucked tones,
// synthesised here so the program ships only sounds of its own.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

struct Note
{
    double frequency; // 0 for a rest
    double seconds;
};

// A soft plucked tone: a fundamental with two quieter overtones, a 5 ms
// attack and an exponential decay, so every note ends near silence.
void appendNote(std::vector<double> &samples, const Note &note)
{
    const int count = static_cast<int>(note.seconds * kRate);
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / kRate;
        double value = 0.0;
        if (note.frequency > 0.0) {
            const double attack = std::min(1.0, t / 0.005);
            const double decay = std::exp(-t * 6.0 / note.seconds);
            value = attack * decay
                * (std::sin(2 * kPi * note.frequency * t) + 0.35 * std::sin(4 * kPi * note.frequency * t)
                    + 0.12 * std::sin(6 * kPi * note.frequency * t))
                / 1.47;
        }
        samples.push_back(value);
    }
}

void put16(std::ofstream &out, std::uint16_t value)
{
    out.put(char(value & 0xff));
    out.put(char(value >> 8));
}

void put32(std::ofstream &out, std::uint32_t value)
{
    put16(out, std::uint16_t(value & 0xffff));
    put16(out, std::uint16_t(value >> 16));
}

bool writeWav(const std::string &path, const std::vector<Note> &notes, double volume)
{
    std::vector<double> samples;
    for (const Note &note : notes)
        appendNote(samples, note);
    std::ofstream out(path, std::ios::binary);
    if (!out)
        return false;
    const std::uint32_t dataBytes = std::uint32_t(samples.size() * 2);
    out.write("RIFF", 4);
    put32(out, 36 + dataBytes);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, 1); // mono
    put32(out, kRate);
    put32(out, kRate * 2);
    put16(out, 2);
    put16(out, 16);
    out.write("data", 4);
    put32(out, dataBytes);
    for (const double sample : samples)
        put16(out, std::uint16_t(std::int16_t(std::lround(sample * volume * 32767.0))));
    return bool(out);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_call_sounds <folder>\n";
        return 2;
    }
    const std::string folder = argv[1];
    // E5 C5 twice, then a pause: loops as a ring.
    const std::vector<Note> ring { { 659.25, 0.22 }, { 523.25, 0.30 }, { 659.25, 0.22 }, { 523.25, 0.30 },
        { 0.0, 1.2 } };
    const std::vector<Note> enter { { 523.25, 0.11 }, { 783.99, 0.22 } };
    const std::vector<Note> exit { { 783.99, 0.11 }, { 523.25, 0.22 } };
    const bool written = writeWav(folder + "/call.wav", ring, 0.6) && writeWav(folder + "/enter.wav", enter, 0.5)
        && writeWav(folder + "/exit.wav", exit, 0.5);
    if (!written) {
        std::cerr << "make_call_sounds: cannot write into " << folder << "\n";
        return 1;
    }
    return 0;
}
