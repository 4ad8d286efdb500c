// The MIDI stream player: plays the stream events of queued buffers on a thread of its own, with
// the stream's time division and tempo, and hands each finished buffer back through the stream's
// callback on that thread. The events drive a FluidSynth synthesizer mixed into the audio output;
// without a synthesizer or soundfont the stream keeps the same timing in silence.
#pragma once
#include "core/types.h"

// Results, numbered as the music module's error table knows them.
enum PlatMidiResult : u32 {
    PMI_OK = 0,
    PMI_BADDEVICEID = 2,
    PMI_ALLOCATED = 4,
    PMI_INVALHANDLE = 5,
    PMI_NOMEM = 7,
    PMI_NOTSUPPORTED = 8,
    PMI_INVALPARAM = 11,
    PMI_UNPREPARED = 64,
    PMI_STILLPLAYING = 65,
};

// A stream buffer header (64 bytes, at the start of each cell of a song's chain).
struct PlatMidiHeader {
    u8* data;                 // the stream events
    u32 bufferLength;         // bytes reserved at data
    u32 bytesRecorded;        // bytes of events
    u64 user;
    u32 flags;                // PMH_*
    u32 played;               // player's progress through the events, in bytes
    PlatMidiHeader* next;     // the next cell of the song's chain
    PlatMidiHeader* queued;   // player's queue link
    u8 reserved[16];
};
static_assert(sizeof(PlatMidiHeader) == 64, "a stream header is 64 bytes");
constexpr u32 PLAT_MIDIHDR_SIZE = sizeof(PlatMidiHeader);

constexpr u32 PMH_DONE = 1, PMH_PREPARED = 2, PMH_INQUEUE = 4;

// Stream events: u32 delta ticks, u32 stream id, u32 event; the event's top byte is its kind,
// and a long event carries its low 24 bits' worth of parameter bytes after it, padded to 4.
constexpr u32 PMEV_SHORTMSG = 0x00, PMEV_TEMPO = 0x01, PMEV_NOP = 0x02;
constexpr u32 PMEV_F_LONG = 0x80000000u, PMEV_F_CALLBACK = 0x40000000u;
constexpr u32 PMEV_EVENTBYTES = 12;

constexpr u32 PMM_DONE = 0x3C9;   // the buffer-done message

// Position kinds a position query may answer in.
enum PlatMidiTimeKind : u32 { PMT_MS = 1, PMT_SAMPLES = 2, PMT_BYTES = 4, PMT_SMPTE = 8, PMT_MIDI = 16, PMT_TICKS = 32 };
struct PlatMidiTime {
    u32 kind;
    u32 value;
};

struct PlatMidiStream;
typedef void (*PlatMidiCallback)(PlatMidiStream* stream, u32 msg, u64 instance, u64 p1, u64 p2);

// One stream at a time, as on the single mapper device; a second open answers PMI_ALLOCATED.
// A stream opens paused; PLAT_MidiStreamRestart starts it.
u32 PLAT_MidiStreamOpen(PlatMidiStream** out, PlatMidiCallback callback, u64 instance);
u32 PLAT_MidiStreamClose(PlatMidiStream* s);    // not from inside the callback
u32 PLAT_MidiStreamSetTimeDiv(PlatMidiStream* s, u32 timeDiv);
u32 PLAT_MidiPrepareHeader(PlatMidiStream* s, PlatMidiHeader* h, u32 size);
u32 PLAT_MidiUnprepareHeader(PlatMidiStream* s, PlatMidiHeader* h, u32 size);
u32 PLAT_MidiStreamOut(PlatMidiStream* s, PlatMidiHeader* h, u32 size);
u32 PLAT_MidiStreamRestart(PlatMidiStream* s);
u32 PLAT_MidiStreamPause(PlatMidiStream* s);
// Stop and reset return every queued buffer as done and silence the notes. From another thread
// they return once those buffers' callbacks have run; inside the callback they run after it.
u32 PLAT_MidiStreamStop(PlatMidiStream* s);
u32 PLAT_MidiOutReset(PlatMidiStream* s);
u32 PLAT_MidiStreamPosition(PlatMidiStream* s, PlatMidiTime* t);
u32 PLAT_MidiOutShortMsg(PlatMidiStream* s, u32 msg);

// Frees the synthesizer (kept loaded between streams). Called when the music module shuts down.
void PLAT_MidiShutdown();

// Tests: stream time runs this many times faster than real time (1 normally).
void PLAT_MidiSetTimeScale(f64 scale);
// Counts of what the player did since the process started.
struct PlatMidiStats {
    u32 buffersDone;
    u32 shortMsgs;     // channel messages sent to the synthesizer
    u32 noteOns;
    u32 lastShortMsg;  // the last channel message sent
    bool synth;        // a synthesizer with a soundfont renders the events
};
PlatMidiStats PLAT_MidiGetStats();
