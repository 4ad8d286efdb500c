// Fuzzes the song reader: the input is parsed as an .mds song; an accepted song's buffer chain is
// queued on a stream and played through at a fast clock, so the player walks every event.
#include "fuzz_support.h"
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include "audio/sound.h"
#include "core/common.h"
#include "core/console.h"
#include "core/zone.h"
#include "host/sys.h"
#include "platform/plat_audio.h"
#include "platform/plat_midi.h"

static std::atomic<i32> g_done{0};

static void OnDone(PlatMidiStream*, u32 msg, u64, u64, u64) {
    if (msg == PMM_DONE) g_done++;
}

static void StartOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    FuzzStartCore("fuzz_mds");
    PLAT_MidiSetTimeScale(1e9);
    PLAT_AudioOpen();   // kept open, so streams do not reopen the device every input
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce();
    if (size > (1u << 20) || !MIDI_ParseMDS(data, (i32)size)) return 0;
    MidiState s = MIDI_GetState();
    if (!s.numBuffers) return 0;
    PlatMidiStream* stream;
    if (PLAT_MidiStreamOpen(&stream, OnDone, 0) != PMI_OK) return 0;
    g_done = 0;
    PLAT_MidiStreamSetTimeDiv(stream, s.timeDiv);
    for (PlatMidiHeader* h = (PlatMidiHeader*)s.chain; h; h = h->next) {
        PLAT_MidiPrepareHeader(stream, h, PLAT_MIDIHDR_SIZE);
        PLAT_MidiStreamOut(stream, h, PLAT_MIDIHDR_SIZE);
    }
    PLAT_MidiStreamRestart(stream);
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    while (g_done < s.numBuffers && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    PLAT_MidiStreamClose(stream);   // returns what is left as done before the chain is freed
    MIDI_Reset();
    return 0;
}
