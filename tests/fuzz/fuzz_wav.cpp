// Fuzzes the WAV readers: the input is loaded as a sample (and played a little when accepted) and
// written as the virtual CD's only track, whose header is read and which is then played.
#include "fuzz_support.h"
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "audio/sound.h"
#include "core/common.h"
#include "core/console.h"
#include "core/zone.h"
#include "host/sys.h"
#include "platform/plat_audio.h"
#include "platform/plat_cd.h"

static std::string g_disc;

static void StartOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    FuzzStartCore("fuzz_wav");
    PLAT_AudioHold(true);
    DS_Init();
    if (!ds_Ready) FatalAbort("no audio device");
    std::string home;
    g_disc = FuzzWorkDir("fuzz_wav", &home) + "/cdaudio";
    mkdir(g_disc.c_str(), 0755);
}

// The drive looks for its folder in the working directory; the fuzzer's own is given back.
static void PlayAsTrack(const uint8_t* data, size_t size) {
    FILE* f = fopen((g_disc + "/track01.wav").c_str(), "wb");
    if (!f) return;
    fwrite(data, 1, size, f);
    fclose(f);
    char cwd[4096];
    if (!getcwd(cwd, sizeof(cwd)) || chdir((g_disc + "/..").c_str()) != 0) return;
    u32 id;
    if (PLAT_CDOpen(&id) == PCD_OK) {
        i32 tracks;
        u32 len;
        if (PLAT_CDTrackCount(&tracks) == PCD_OK && PLAT_CDTrackLength(1, &len) == PCD_OK &&
            PLAT_CDPlay(PCD_TMSF(1, 0, 0, 0), PCD_TMSF(1, PCD_Byte(len, 0), PCD_Byte(len, 1), PCD_Byte(len, 2))) ==
                PCD_OK) {
            i16 out[512];
            PLAT_AudioMix(out, 256);
            u32 pos;
            PLAT_CDPosition(&pos);
        }
        PLAT_CDClose();
    }
    if (chdir(cwd) != 0) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce();
    if (size > (1u << 20)) return 0;
    static i32 slot = 0;
    if (slot == DS_MAXSLOTS) {   // every slot is loaded once: start over with an empty layer
        DS_Shutdown();
        DS_Init();
        slot = 0;
    }
    i32 copies = size ? data[size - 1] % (DS_MAXCOPIES + 1) : 0;
    if (DS_LoadSound(slot, data, (i32)size, copies)) {
        DS_Play(slot, 1);
        DS_SetFrequency(slot, 0, size ? 100 + data[0] * 400 : 11025);
        i16 out[512];
        PLAT_AudioMix(out, 256);
        DS_StopInstance(slot, 0);
    }
    slot++;
    PlayAsTrack(data, size);
    return 0;
}
