// The MIDI stream player: plays the stream events of queued buffers on a thread of its own, with
// the stream's time division and tempo, and hands each finished buffer back through the stream's
// callback on that thread. The events drive a FluidSynth synthesizer mixed into the audio output;
// without a synthesizer or soundfont the stream keeps the same timing in silence.
#pragma once
#include <cstddef>
#include <cstdint>

// Results, numbered as the music module's error table knows them.
enum PlatMidiResult : uint32_t {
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
    uint8_t* data;                 // the stream events
    uint32_t bufferLength;         // bytes reserved at data
    uint32_t bytesRecorded;        // bytes of events
    uint64_t user;
    uint32_t flags;                // PMH_*
    uint32_t played;               // player's progress through the events, in bytes
    PlatMidiHeader* next;     // the next cell of the song's chain
    PlatMidiHeader* queued;   // player's queue link
    uint8_t reserved[16];
};
static_assert(sizeof(PlatMidiHeader) == 64, "a stream header is 64 bytes");
constexpr uint32_t PLAT_MIDIHDR_SIZE = sizeof(PlatMidiHeader);

constexpr uint32_t PMH_DONE = 1, PMH_PREPARED = 2, PMH_INQUEUE = 4;

// Stream events: uint32_t delta ticks, uint32_t stream id, uint32_t event; the event's top byte is its kind,
// and a long event carries its low 24 bits' worth of parameter bytes after it, padded to 4.
constexpr uint32_t PMEV_SHORTMSG = 0x00, PMEV_TEMPO = 0x01, PMEV_NOP = 0x02;
constexpr uint32_t PMEV_F_LONG = 0x80000000u, PMEV_F_CALLBACK = 0x40000000u;
constexpr uint32_t PMEV_EVENTBYTES = 12;

constexpr uint32_t PMM_DONE = 0x3C9;   // the buffer-done message

// Position kinds a position query may answer in.
enum PlatMidiTimeKind : uint32_t {
    PMT_MS = 1, PMT_SAMPLES = 2, PMT_BYTES = 4, PMT_SMPTE = 8, PMT_MIDI = 16, PMT_TICKS = 32
};
struct PlatMidiTime {
    uint32_t kind;
    uint32_t value;
};

struct PlatMidiStream;
typedef void (*PlatMidiCallback)(PlatMidiStream* stream, uint32_t msg, uint64_t instance, uint64_t p1,
                                 uint64_t p2);

// One stream at a time, as on the single mapper device; a second open answers PMI_ALLOCATED.
// A stream opens paused; PLAT_MidiStreamRestart starts it.
uint32_t PLAT_MidiStreamOpen(PlatMidiStream** out, PlatMidiCallback callback, uint64_t instance);
uint32_t PLAT_MidiStreamClose(PlatMidiStream* s);    // not from inside the callback
uint32_t PLAT_MidiStreamSetTimeDiv(PlatMidiStream* s, uint32_t timeDiv);
uint32_t PLAT_MidiPrepareHeader(PlatMidiStream* s, PlatMidiHeader* h, uint32_t size);
uint32_t PLAT_MidiUnprepareHeader(PlatMidiStream* s, PlatMidiHeader* h, uint32_t size);
uint32_t PLAT_MidiStreamOut(PlatMidiStream* s, PlatMidiHeader* h, uint32_t size);
uint32_t PLAT_MidiStreamRestart(PlatMidiStream* s);
uint32_t PLAT_MidiStreamPause(PlatMidiStream* s);
// Stop and reset return every queued buffer as done and silence the notes. From another thread
// they return once those buffers' callbacks have run; inside the callback they run after it.
uint32_t PLAT_MidiStreamStop(PlatMidiStream* s);
uint32_t PLAT_MidiOutReset(PlatMidiStream* s);
uint32_t PLAT_MidiStreamPosition(PlatMidiStream* s, PlatMidiTime* t);
uint32_t PLAT_MidiOutShortMsg(PlatMidiStream* s, uint32_t msg);

// Frees the synthesizer (kept loaded between streams). Called when the music module shuts down.
void PLAT_MidiShutdown();

// Tests: stream time runs this many times faster than real time (1 normally).
void PLAT_MidiSetTimeScale(double scale);
// Counts of what the player did since the process started.
struct PlatMidiStats {
    uint32_t buffersDone;
    uint32_t shortMsgs;     // channel messages sent to the synthesizer
    uint32_t noteOns;
    uint32_t lastShortMsg;  // the last channel message sent
    bool synth;        // a synthesizer with a soundfont renders the events
};
PlatMidiStats PLAT_MidiGetStats();
