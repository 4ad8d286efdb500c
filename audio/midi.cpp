// MIDI stream music: a song (.mds) from the resources is cut into its stream buffers, queued on a
// freshly opened stream and looped: when the last buffer of a pass comes back, the stream callback
// queues the whole chain again.
//
// The callback runs on the player's thread. It and the main thread share the flags, the counter and
// the chain under midi_Lock; the main thread never holds the lock across a stream call that waits
// for callbacks (stop, reset, close). The chain's zone block is freed only on the main thread and
// only once no stream holds its buffers, so a callback that fails to re-queue leaves it for the
// next MIDI_Play or MIDI_Shutdown.
#include <strings.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include "audio/sound.h"
#include "client/client.h"
#include "core/bytes.h"
#include "core/common.h"
#include "core/log_limit.h"
#include "core/mathlib.h"
#include "core/zone.h"
#include "host/sys.h"
#include "platform/plat_audio.h"
#include "platform/plat_midi.h"

ConVar midi_volume, midi_active;

static std::mutex midi_Lock;
static std::atomic<f32> midi_VolumeValue{1.0f};   // midi_volume for the callback
static u8 midi_Available = 0;
static PlatMidiStream* midi_Stream = nullptr;
// Under midi_Lock:
static u8 midi_Playing = 0, midi_Paused = 0, midi_Repeat = 0;
static i32 midi_Finished = 0, midi_Passes = 0;
static u32 midi_TimeDiv = 0;
static i32 midi_NumBuffers = 0;
static u8* midi_Chain = nullptr;

static const char* const MIDI_EQUALS = "============================\n";

static const char* MIDI_ErrorName(u32 result) {
    switch (result) {
    case PMI_BADDEVICEID: return "Bad device id";
    case PMI_ALLOCATED: return "Device already allocated (reboot)";
    case PMI_INVALHANDLE: return "Invalid handle";
    case PMI_NOMEM: return "No Memory";
    case PMI_NOTSUPPORTED: return "Not supported";
    case PMI_INVALPARAM: return "Invalid parameter";
    case PMI_UNPREPARED: return "Unprepared";
    case PMI_STILLPLAYING: return "Still playing";
    default: return "Unknown";
    }
}

i32 MIDI_CheckError(u32 result, const char* step) {
    if (result == PMI_OK) return 0;
    if (step) SYS_Printf("MIDI Error: %s (%s)\n", MIDI_ErrorName(result), step);
    else SYS_Printf("MIDI Error: %s\n", MIDI_ErrorName(result));
    return 1;
}

// Cells are rounded up to 8 bytes so that every header is aligned for its pointers.
static u32 CellSize(u32 maxBuffer) { return MIDI_HEADERSIZE + ((maxBuffer + 7) & ~7u); }

static PlatMidiHeader* Cell(u8* chain, i32 i, u32 maxBuffer) {
    return (PlatMidiHeader*)(chain + (size_t)i * CellSize(maxBuffer));
}

static void SendChannelVolume(PlatMidiStream* stream, f32 volume) {
    i32 v = FloatToInt32(volume * 127.0f);
    if (v < 0) v = 0;
    if (v > 127) v = 127;
    for (u32 c = 0; c < 16; c++)
        if (MIDI_CheckError(PLAT_MidiOutShortMsg(stream, (u32)v << 16 | (0x07B0 + c)), "channel vol")) break;
}

// Without an open stream there is no device to set the volume on.
void MIDI_SetChannelVolume(f32 volume) {
    if (midi_Stream) SendChannelVolume(midi_Stream, volume);
}

static void FreeChain() {
    std::lock_guard<std::mutex> lk(midi_Lock);
    if (midi_Chain) MM_Free(midi_Chain);
    midi_Chain = nullptr;
    midi_NumBuffers = 0;
}

void MIDI_Close() {
    if (!midi_Stream) return;
    MIDI_CheckError(PLAT_MidiStreamClose(midi_Stream), "Close");
    midi_Stream = nullptr;
}

void MIDI_Reset() {
    bool released = true;
    if (midi_Stream) {
        released = !MIDI_CheckError(PLAT_MidiOutReset(midi_Stream), "Reset");
        std::lock_guard<std::mutex> lk(midi_Lock);
        PlatMidiHeader* h = midi_Chain ? (PlatMidiHeader*)midi_Chain : nullptr;
        for (; h; h = h->next) PLAT_MidiUnprepareHeader(midi_Stream, h, PLAT_MIDIHDR_SIZE);
    }
    if (released) FreeChain();
}

static void StopStream() {
    {
        std::lock_guard<std::mutex> lk(midi_Lock);
        midi_Playing = 0;
        midi_Paused = 0;
    }
    if (midi_Stream) MIDI_CheckError(PLAT_MidiStreamStop(midi_Stream), "Stop");
}

// ---- Song files --------------------------------------------------------------------------------

// Every event of a block must lie inside it; the ticks it spans are added to *ticks.
static bool CheckEvents(ByteReader events, u64* ticks) {
    while (BR_Left(&events)) {
        u32 delta = BR_U32(&events);
        BR_Skip(&events, 4);
        u32 event = BR_U32(&events);
        if (event & PMEV_F_LONG) BR_Skip(&events, ((event & 0xFFFFFF) + 3) & ~3u);
        if (!events.ok) return false;
        *ticks += delta;
    }
    return events.ok;
}

static bool TimeDivOk(u32 div) {
    if (div == 0) return false;
    if (!(div & 0x8000)) return true;
    i32 fps = -(i32)(i8)(div >> 8);
    return (fps == 24 || fps == 25 || fps == 29 || fps == 30) && (div & 0xFF) != 0;
}

static i32 InvalidSong() {
    CON_Printf("Invalid MDS file!\n");
    return 0;
}

// The song's header fields stand at fixed offsets (the layout with a 12-byte format chunk).
constexpr u32 MDS_TIMEDIV = 20;      // u32 time division (low 16 bits), u32 largest block, u32 format flags
constexpr u32 MDS_COUNT = 40;        // u32 number of blocks
constexpr u32 MDS_BLOCKS = 44;       // each block: u32 start tick, u32 byte count n, n bytes of events
constexpr u32 MDS_NOSTREAMIDS = 1;   // format flag: events without stream ids (compressed)

i32 MIDI_ParseMDS(const void* image, i32 size) {
    const u8* p = (const u8*)image;
    if (!p || size < (i32)MDS_BLOCKS || memcmp(p, "RIFF", 4) != 0) return InvalidSong();
    ByteReader r = BR_Reader(p, (u32)size);
    BR_Seek(&r, MDS_TIMEDIV);
    u32 timeDiv = BR_U32(&r) & 0xFFFF;
    u32 maxBuffer = BR_U32(&r);
    u32 flags = BR_U32(&r);
    BR_Seek(&r, MDS_COUNT);
    u32 count = BR_U32(&r);
    if (flags & MDS_NOSTREAMIDS) {
        CON_Printf("Compressed streams not supported\n");
        return 0;
    }
    // Sizes and counts are checked against the image before anything is freed or allocated.
    if (!TimeDivOk(timeDiv) || maxBuffer > MIDI_MAXBUFFER || (count && !maxBuffer) ||
        count > ((u32)size - MDS_BLOCKS) / 8)
        return InvalidSong();
    u64 chainBytes = (u64)count * CellSize(maxBuffer);
    if (chainBytes > MIDI_MAXCHAIN) return InvalidSong();
    u64 ticks = 0;
    for (u32 i = 0; i < count; i++) {
        BR_Skip(&r, 4);
        u32 n = BR_U32(&r);
        if (n > maxBuffer) return InvalidSong();
        ByteReader events = BR_Sub(&r, n);
        if (!r.ok || !CheckEvents(events, &ticks)) return InvalidSong();
    }
    if (count && ticks == 0) return InvalidSong();   // a pass without time would loop without pause
    if (chainBytes) {
        MM_Stats();
        if ((u64)mm_StatLargestRun < chainBytes + 64) return InvalidSong();
    }

    FreeChain();
    u8* chain = chainBytes ? (u8*)MM_Malloc((u32)chainBytes, "midistream") : nullptr;
    BR_Seek(&r, MDS_BLOCKS);
    for (u32 i = 0; i < count; i++) {
        BR_Skip(&r, 4);
        u32 n = BR_U32(&r);
        PlatMidiHeader* h = Cell(chain, (i32)i, maxBuffer);
        memset(h, 0, MIDI_HEADERSIZE);
        h->data = (u8*)h + MIDI_HEADERSIZE;
        h->bufferLength = maxBuffer;
        h->bytesRecorded = n;
        h->next = i + 1 < count ? Cell(chain, (i32)i + 1, maxBuffer) : nullptr;
        BR_Bytes(&r, h->data, n);
    }
    std::lock_guard<std::mutex> lk(midi_Lock);
    midi_Chain = chain;
    midi_NumBuffers = (i32)count;
    midi_TimeDiv = timeDiv;
    return 1;
}

// ---- Stream callback ---------------------------------------------------------------------------

static void MIDI_StreamCallback(PlatMidiStream* stream, u32 msg, u64, u64, u64) {
    if (msg != PMM_DONE) return;
    std::lock_guard<std::mutex> lk(midi_Lock);
    if (++midi_Finished < midi_NumBuffers) return;
    if (!midi_Repeat || !midi_Playing) return;
    midi_Playing = 0;
    for (PlatMidiHeader* h = (PlatMidiHeader*)midi_Chain; h; h = h->next) {
        if (MIDI_CheckError(PLAT_MidiPrepareHeader(stream, h, PLAT_MIDIHDR_SIZE), "PlayPrepare") ||
            MIDI_CheckError(PLAT_MidiStreamOut(stream, h, PLAT_MIDIHDR_SIZE), "PlayQueue")) {
            MIDI_CheckError(PLAT_MidiOutReset(stream), "Reset");
            return;
        }
    }
    // A pause that came in while the last buffer finished keeps the stream paused.
    if (!midi_Paused && MIDI_CheckError(PLAT_MidiStreamRestart(stream), "PlayRestart")) {
        MIDI_CheckError(PLAT_MidiOutReset(stream), "Reset");
        return;
    }
    SendChannelVolume(stream, midi_VolumeValue.load());
    midi_Finished = 0;
    midi_Playing = 1;
    midi_Repeat = 1;
    midi_Passes++;
}

// ---- Playing -----------------------------------------------------------------------------------

// A missing song with no default of its extension would end the program in the resource manager;
// so would a missing DEFAULT. name itself, which has no fallback.
static bool SongLocatable(char* name) {
    char path[RES_PATHSIZE], probe[MIDI_PATHSIZE + 16];
    u32 offset, length;
    COM_StrCopy(probe, name, sizeof(probe));
    if (RES_Locate(path, &offset, &length, probe)) return true;
    if (!strncasecmp(name, "DEFAULT.", 8)) return false;
    const char* dot = strchr(name, '.');
    snprintf(probe, sizeof(probe), "DEFAULT.%.3s", dot ? dot + 1 : "");
    return dot && RES_Locate(path, &offset, &length, probe);
}

void MIDI_Play(const char* song) {
    if (!midi_Available || !song || !*song) return;
    size_t len = strlen(song);
    bool hasExt = len >= 4 && song[len - 4] == '.';
    if (len + (hasExt ? 0 : 4) > MIDI_PATHSIZE - 1) {
        LOG_LIMITED(SYS_Printf, "MIDI Error: song path too long (%s)\n", song);
        return;
    }
    char name[MIDI_PATHSIZE];
    COM_StrCopy(name, song, sizeof(name));
    COM_DefaultExtension(name, "mds");
    if (!SongLocatable(name)) {
        LOG_LIMITED(CON_Printf, "Unable to find song %s\n", name);
        return;
    }
    ResId id = RES_GetId(name);

    bool playing;
    {
        std::lock_guard<std::mutex> lk(midi_Lock);
        playing = midi_Playing;
    }
    if (playing) StopStream();
    RES_Lock(id);
    const void* data = RES_GetData(id);
    i32 size = RES_GetSize(id);

    if (midi_Stream) {
        if (MIDI_CheckError(PLAT_MidiStreamClose(midi_Stream), "Close")) SYS_Printf("in here\n");
        midi_Stream = nullptr;
    }
    if (MIDI_CheckError(PLAT_MidiStreamOpen(&midi_Stream, MIDI_StreamCallback, 0), "Open")) {
        midi_Stream = nullptr;
        RES_Unlock(id);
        return;
    }
    if (!MIDI_CheckError(PLAT_MidiOutReset(midi_Stream), "Reset")) {
        std::lock_guard<std::mutex> lk(midi_Lock);
        for (PlatMidiHeader* h = (PlatMidiHeader*)midi_Chain; h; h = h->next)
            PLAT_MidiUnprepareHeader(midi_Stream, h, PLAT_MIDIHDR_SIZE);
    }
    FreeChain();   // the old stream was closed, so nothing holds the old buffers
    if (!MIDI_ParseMDS(data, size)) {
        MIDI_Close();
        RES_Unlock(id);
        return;
    }
    if (MIDI_CheckError(PLAT_MidiStreamSetTimeDiv(midi_Stream, midi_TimeDiv), "PrepareProp")) {
        MIDI_Close();
        midi_Available = 0;
        RES_Unlock(id);
        return;
    }
    for (PlatMidiHeader* h = (PlatMidiHeader*)midi_Chain; h; h = h->next) {
        if (MIDI_CheckError(PLAT_MidiPrepareHeader(midi_Stream, h, PLAT_MIDIHDR_SIZE), "PlayPrepare") ||
            MIDI_CheckError(PLAT_MidiStreamOut(midi_Stream, h, PLAT_MIDIHDR_SIZE), "PlayQueue")) {
            MIDI_Reset();
            RES_Unlock(id);
            return;
        }
    }
    // The flags are set before the stream starts so that even a first buffer that ends at once loops.
    {
        std::lock_guard<std::mutex> lk(midi_Lock);
        midi_Playing = 1;
        midi_Repeat = 1;
        midi_Paused = 0;
        midi_Finished = 0;
        midi_Passes = 0;
    }
    if (MIDI_CheckError(PLAT_MidiStreamRestart(midi_Stream), "PlayRestart")) {
        {
            std::lock_guard<std::mutex> lk(midi_Lock);
            midi_Playing = 0;
        }
        MIDI_Reset();
        RES_Unlock(id);
        return;
    }
    MIDI_SetChannelVolume(midi_volume.value);
    RES_Unlock(id);
}

void MIDI_Stop() {
    bool playing;
    {
        std::lock_guard<std::mutex> lk(midi_Lock);
        playing = midi_Playing;
    }
    if (playing) StopStream();
}

void MIDI_Pause(i32 pause) {
    if (!midi_Stream) return;
    std::lock_guard<std::mutex> lk(midi_Lock);
    if (!midi_Playing) return;
    if (pause && !midi_Paused) {
        MIDI_CheckError(PLAT_MidiStreamPause(midi_Stream), nullptr);
        midi_Paused = 1;
    } else if (!pause && midi_Paused) {
        MIDI_CheckError(PLAT_MidiStreamRestart(midi_Stream), nullptr);
        midi_Paused = 0;
    }
}

void MIDI_Shutdown() {
    if (!midi_Available) return;
    MIDI_Stop();
    MIDI_Close();
    FreeChain();
    PLAT_MidiShutdown();
    midi_Available = 0;
}

MidiState MIDI_GetState() {
    std::lock_guard<std::mutex> lk(midi_Lock);
    return MidiState{midi_Available, midi_Playing, midi_Paused, midi_Repeat, midi_Finished,
                     midi_Passes,    midi_TimeDiv,  midi_NumBuffers, midi_Chain};
}

// ---- Console -----------------------------------------------------------------------------------

static void MIDI_VolumeChanged(ConVar* var) {
    midi_VolumeValue = var->value;
    MIDI_SetChannelVolume(var->value);
}

static void MIDI_ActiveChanged(ConVar* var) {
    if (!midi_Available || !cl_Active) return;
    if (var->value == 0) MIDI_Stop();
    else MIDI_Play(cl_MusicFile);
}

static void MIDI_PlayCmd(i32 argc, char** argv) {
    if (argc != 2) {
        CON_Printf("usage: %s midifile\n", argv[0]);
        return;
    }
    MIDI_Play(argv[1]);
}

static void MIDI_StopCmd(i32, char**) { MIDI_Stop(); }

static void MIDI_PauseCmd(i32, char**) {
    MidiState s = MIDI_GetState();
    MIDI_Pause(s.paused ? 0 : 1);
}

static void MIDI_StatusCmd(i32, char**) {
    MidiState s = MIDI_GetState();
    CON_Printf("%s", MIDI_EQUALS);
    CON_Printf("MIDI device status\n");
    CON_Printf("   Device:   %p\n", (void*)midi_Stream);
    CON_Printf("   Playing:  %s\n", s.playing ? "ON" : "OFF");
    CON_Printf("   Repeat:   %s\n", s.repeat ? "ON" : "OFF");
    CON_Printf("   Volume:   %4.2f\n", midi_volume.value);
    CON_Printf("   NumBuffs: %d\n", s.numBuffers);
    CON_Printf("   Paused:   %d\n", s.paused);
    if (midi_Stream) {
        PlatMidiTime t{PMT_MS, 0};
        if (!MIDI_CheckError(PLAT_MidiStreamPosition(midi_Stream, &t), "Position")) {
            switch (t.kind) {
            case PMT_MS: CON_Printf("   Position ms: %d\n", (i32)t.value); break;
            case PMT_SAMPLES: CON_Printf("   Position sample: %d\n", (i32)t.value); break;
            case PMT_BYTES: CON_Printf("   Position byte: %d\n", (i32)t.value); break;
            case PMT_SMPTE: CON_Printf("   Position SMPTE\n"); break;
            case PMT_MIDI: CON_Printf("   Position ptr: %p\n", (void*)(uintptr_t)t.value); break;
            case PMT_TICKS: CON_Printf("   Position ticks: %d\n", (i32)t.value); break;
            }
        }
    }
    CON_Printf("%s", MIDI_EQUALS);
}

void MIDI_Init() {
    {
        std::lock_guard<std::mutex> lk(midi_Lock);
        midi_Playing = midi_Paused = midi_Repeat = 0;
        midi_Finished = midi_Passes = 0;
        midi_TimeDiv = 0;
    }
    midi_Stream = nullptr;
    CON_AddCommand("midi_play", MIDI_PlayCmd, CMD_NOW);
    CON_AddCommand("midi_stop", MIDI_StopCmd, CMD_NOW);
    CON_AddCommand("midi_pause", MIDI_PauseCmd, CMD_NOW);
    CON_AddCommand("midi_status", MIDI_StatusCmd, CMD_NOW);
    CON_AddVariable(&midi_volume, "midi_volume", 1, CVAR_SAVE);
    CON_ClampVariable(&midi_volume, 0, 1);
    CON_SetVariableCallback(&midi_volume, MIDI_VolumeChanged);
    CON_AddVariable(&midi_active, "midi_active", 1, CVAR_SAVE);
    CON_SetVariableCallback(&midi_active, MIDI_ActiveChanged);
    midi_VolumeValue = midi_volume.value;
    midi_Available = 1;
}
