// bench_mix: the mixer's cost for 32 playing channels per second of audio, against a plain memcpy
// of the same output. The channels are 8-bit mono 11025 Hz samples, looping, each at its own
// volume, pan and frequency, resampled to the device rate as in a game.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "platform/plat_audio.h"

namespace {

constexpr int CHANNELS = 32;
constexpr int CHUNK = 512;          // frames per callback, as the device asks
constexpr double SECONDS = 120;     // of audio per measurement

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main() {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    PLAT_AudioHold(true);
    if (!PLAT_AudioOpen()) {
        fprintf(stderr, "bench_mix: no audio device\n");
        return 1;
    }
    const unsigned rate = PLAT_AudioDeviceRate();
    const PlatSoundFormat fmt{11025, 1, 8};
    std::vector<unsigned char> samples(11025);
    unsigned seed = 12345;
    for (auto& s : samples) s = (unsigned char)((seed = seed * 1103515245u + 12345u) >> 24);
    for (int i = 0; i < CHANNELS; i++) {
        PlatSound b;
        if (PLAT_AudioCreateBuffer(&fmt, (unsigned)samples.size(), 0, &b) != PAU_OK) return 1;
        PLAT_AudioWrite(b, 0, samples.data(), (unsigned)samples.size());
        PLAT_AudioSetVolume(b, -100 * (i % 20));
        PLAT_AudioSetPan(b, (i % 9 - 4) * 500);
        PLAT_AudioSetFrequency(b, 8000 + 450 * i);
        PLAT_AudioPlay(b, true);
    }

    const long chunks = (long)(SECONDS * rate / CHUNK);
    std::vector<short> out(CHUNK * 2), src(CHUNK * 2, 1);
    double mixBest = 1e30, copyBest = 1e30;
    volatile short sink = 0;
    for (int round = 0; round < 5; round++) {
        double t0 = Now();
        for (long c = 0; c < chunks; c++) PLAT_AudioMix(out.data(), CHUNK);
        double t1 = Now();
        sink = sink + out[7];
        for (long c = 0; c < chunks; c++) {
            src[c % CHUNK] = (short)c;   // keeps the copy from being folded away
            memcpy(out.data(), src.data(), out.size() * sizeof(short));
            sink = sink + out[c % CHUNK];
        }
        double t2 = Now();
        if (t1 - t0 < mixBest) mixBest = t1 - t0;
        if (t2 - t1 < copyBest) copyBest = t2 - t1;
    }
    double mixPerSecond = mixBest / SECONDS, copyPerSecond = copyBest / SECONDS;
    printf("device rate %u Hz, %d channels, %d-frame callbacks\n", rate, CHANNELS, CHUNK);
    printf("mixer:  %.3f ms per second of audio (%.2f%% of one core)\n", mixPerSecond * 1e3, mixPerSecond * 100);
    printf("memcpy: %.4f ms per second of audio\n", copyPerSecond * 1e3);
    printf("ratio mixer / memcpy: %.0f\n", mixPerSecond / copyPerSecond);
    PLAT_AudioClose();
    return 0;
}
