// The MIDI stream player. One thread per open stream walks the queued buffers' events against a
// stream clock (wall time scaled, frozen while paused) and sends them to the synthesizer; the
// synthesizer renders inside the mixer's audio callback. Finished buffers are handed back through
// the callback on the player thread only, with the stream's lock released, so the callback may
// queue buffers and restart the stream.
#include "platform/plat_midi.h"
#include <fluidsynth.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include "platform/plat_audio.h"

using Clock = std::chrono::steady_clock;

// Everything the caller's threads and the player share is read and written under `lock`. A buffer
// enters at `tail`, is played at `head`, moves to the done list, and leaves it just before its
// callback runs. Stream time is in microseconds: `streamUs` holds it while paused, and while
// running the wall time since `wallBase` is added on top.
struct PlatMidiStream {
    PlatMidiCallback callback;
    uint64_t instance;
    std::thread thread;
    // Tells a call made from inside the callback from one made on another thread: the first must
    // not wait for the player, since it would wait for itself.
    std::thread::id playerId;
    std::mutex lock;
    std::condition_variable wake;   // the player: queue, clock or quit changed
    std::condition_variable idle;   // waiters: the done list was delivered
    bool quit = false;
    bool running = false;
    bool audio = false;             // holds the mixer open
    uint32_t timeDiv = 96;
    uint32_t tempo = 500000;             // microseconds per quarter note
    double usPerTick = 500000.0 / 96;
    double streamUs = 0;               // stream time at wallBase
    Clock::time_point wallBase;
    // The time the event was due, not the time it was really sent, so late wake-ups don't add up
    // over a song.
    double lastEventUs = 0;            // stream time of the last event played
    PlatMidiHeader* head = nullptr;
    PlatMidiHeader* tail = nullptr;
    PlatMidiHeader* doneHead = nullptr;
    PlatMidiHeader* doneTail = nullptr;
    // The buffer whose callback is running is on neither list, so this flag is all that shows it
    // is still being delivered.
    bool inCallback = false;
};

namespace {

// The one handle the interface accepts; null when no stream is open.
PlatMidiStream* midi_Open = nullptr;
std::atomic<double> midi_TimeScale{1.0};

std::atomic<uint32_t> stat_BuffersDone{0}, stat_ShortMsgs{0}, stat_NoteOns{0}, stat_LastShort{0};

// ---- Synthesizer -------------------------------------------------------------------------------

fluid_settings_t* synth_Settings = nullptr;
fluid_synth_t* synth_Synth = nullptr;
uint32_t synth_Rate = 0;
bool synth_Tried = false;

constexpr int32_t SYNTH_SCRATCH = 1024;
float synth_Left[SYNTH_SCRATCH], synth_Right[SYNTH_SCRATCH];

// Where the distributions' General MIDI sound font packages put their fonts.
const char* const SOUNDFONT_PLACES[] = {
    "/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/sounds/sf3/default-GM.sf3", "/usr/share/soundfonts/FluidR3_GM.sf2",
    "/usr/share/soundfonts/default.sf2",
};

bool LoadSoundFont(const char* path) {
    // The file is probed before loading, so a missing or foreign file just moves the search on. A
    // null path, as from an unset variable, counts as not found.
    return path && *path && fluid_is_soundfont(path) && fluid_synth_sfload(synth_Synth, path, 1) != FLUID_FAILED;
}

// The font the player names in CINDER_SOUNDFONT, else the synthesizer's own default (the one its
// package was built to expect), else the first known place that holds one.
bool LoadAnySoundFont() {
    if (LoadSoundFont(getenv("CINDER_SOUNDFONT"))) return true;
    char* preset = nullptr;
    // On success the string is a copy owned here, so it is freed whether or not its font loads.
    if (fluid_settings_dupstr(synth_Settings, "synth.default-soundfont", &preset) == FLUID_OK && preset) {
        bool loaded = LoadSoundFont(preset);
        fluid_free(preset);
        if (loaded) return true;
    }
    for (const char* sf : SOUNDFONT_PLACES)
        if (LoadSoundFont(sf)) return true;
    return false;
}

void SynthFree() {
    // The synthesizer was built on the settings, so it has to go before them.
    if (synth_Synth) delete_fluid_synth(synth_Synth);
    if (synth_Settings) delete_fluid_settings(synth_Settings);
    synth_Synth = nullptr;
    synth_Settings = nullptr;
    synth_Rate = 0;
    // Clearing this lets the next open look for a font again.
    synth_Tried = false;
}

// Loads the synthesizer for the mixer's rate once; a missing soundfont leaves it absent.
void SynthEnsure(uint32_t rate) {
    if (synth_Synth && synth_Rate == rate) return;
    // A failed attempt is remembered too, so later opens at the same rate don't repeat the font
    // search. Only a new rate or a SynthFree leads to another try.
    if (synth_Tried && synth_Rate == rate) return;
    SynthFree();
    // Set after SynthFree, which clears both, and before anything below can fail.
    synth_Tried = true;
    synth_Rate = rate;
    // A null handler silences that level; all are set before the first call that could log.
    fluid_set_log_function(FLUID_PANIC, nullptr, nullptr);
    fluid_set_log_function(FLUID_ERR, nullptr, nullptr);
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
    fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    synth_Settings = new_fluid_settings();
    if (!synth_Settings) return;
    fluid_settings_setnum(synth_Settings, "synth.sample-rate", (double)rate);
    fluid_settings_setnum(synth_Settings, "synth.gain", 0.5);
    // Notes arrive from the player and from callers' threads while the mixer's callback renders,
    // so FluidSynth has to lock its own calls.
    fluid_settings_setint(synth_Settings, "synth.threadsafe-api", 1);
    synth_Synth = new_fluid_synth(synth_Settings);
    if (!synth_Synth) return;
    if (LoadAnySoundFont()) return;
    // A synthesizer without a font is dropped, so a non-null `synth_Synth` means that a font is
    // loaded.
    delete_fluid_synth(synth_Synth);
    synth_Synth = nullptr;
}

// Adds to what the mixer's buffers already hold instead of overwriting it. The scratch arrays
// limit each pass: 2500 frames are rendered as 1024, 1024 and 452. If rendering fails, the
// remaining frames stay as they were.
void SynthRender(float* left, float* right, int32_t frames, void*) {
    fluid_synth_t* synth = synth_Synth;
    if (!synth) return;
    while (frames > 0) {
        int32_t n = frames < SYNTH_SCRATCH ? frames : SYNTH_SCRATCH;
        if (fluid_synth_write_float(synth, n, synth_Left, 0, 1, synth_Right, 0, 1) != FLUID_OK) return;
        for (int32_t i = 0; i < n; i++) {
            left[i] += synth_Left[i];
            right[i] += synth_Right[i];
        }
        left += n;
        right += n;
        frames -= n;
    }
}

// Unpacks a message with its status in the lowest byte: 0x7F3C90 is note-on, channel 0, key 60,
// velocity 127. Data without a status byte and system messages from 0xF0 up are dropped uncounted.
void SendShort(uint32_t msg) {
    uint32_t status = msg & 0xFF;
    if (status < 0x80 || status >= 0xF0) return;
    int32_t ch = (int32_t)(status & 0x0F), d1 = (int32_t)(msg >> 8 & 0x7F), d2 = (int32_t)(msg >> 16 & 0x7F);
    // Counted before the synthesizer is looked for, so a silent stream shows the same figures.
    stat_ShortMsgs++;
    stat_LastShort = msg;
    if ((status & 0xF0) == 0x90 && d2) stat_NoteOns++;
    fluid_synth_t* s = synth_Synth;
    if (!s) return;
    switch (status & 0xF0) {
    case 0x80: fluid_synth_noteoff(s, ch, d1); break;
    case 0x90:
        // By MIDI convention a note-on with velocity 0 is a note-off.
        if (d2) fluid_synth_noteon(s, ch, d1, d2);
        else fluid_synth_noteoff(s, ch, d1);
        break;
    case 0xA0: fluid_synth_key_pressure(s, ch, d1, d2); break;
    case 0xB0: fluid_synth_cc(s, ch, d1, d2); break;
    case 0xC0: fluid_synth_program_change(s, ch, d1); break;
    case 0xD0: fluid_synth_channel_pressure(s, ch, d1); break;
    // Two 7-bit halves, low one first: 0 and 0x40 give 8192, the centre position.
    case 0xE0: fluid_synth_pitch_bend(s, ch, d1 | d2 << 7); break;
    }
}

// Acts on all channels (-1). The immediate form cuts the sound; the other releases the notes and
// lets them fade.
void NotesOff(bool immediately) {
    if (!synth_Synth) return;
    if (immediately) fluid_synth_all_sounds_off(synth_Synth, -1);
    else fluid_synth_all_notes_off(synth_Synth, -1);
}

// ---- Stream clock ------------------------------------------------------------------------------

double StreamNow(const PlatMidiStream* s) {
    if (!s->running) return s->streamUs;
    double us = std::chrono::duration<double, std::micro>(Clock::now() - s->wallBase).count();
    return s->streamUs + us * midi_TimeScale.load();
}

// The inverse of StreamNow for a running stream: in the same example, stream time 2,000,000 lies
// 500 ms after `wallBase`.
Clock::time_point WallTimeOf(const PlatMidiStream* s, double streamUs) {
    double us = (streamUs - s->streamUs) / midi_TimeScale.load();
    if (us < 0) us = 0;
    if (us > 3.6e9) us = 3.6e9;
    auto offset = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::micro>(us));
    return s->wallBase + offset;
}

void UpdateTickLength(PlatMidiStream* s) {
    uint32_t div = s->timeDiv & 0xFFFF;
    // The top bit selects SMPTE timing: the high byte is the negated frame rate, the low byte the
    // ticks per frame. 0xE728 is 25 frames of 40 ticks, so 1000 µs a tick, whatever the tempo. A
    // rate of 29 stands for 29.97.
    if (div & 0x8000) {
        int32_t fps = -(int32_t)(int8_t)(div >> 8);
        uint32_t ticks = div & 0xFF;
        double rate = (fps == 29 ? 29.97 : (double)fps) * ticks;
        s->usPerTick = 1e6 / rate;
    } else {
        // Ticks per quarter note: 500000 / 96 gives about 5208.3 µs a tick.
        s->usPerTick = (double)s->tempo / div;
    }
}

// ---- Queue -------------------------------------------------------------------------------------

void FinishHead(PlatMidiStream* s) {
    PlatMidiHeader* h = s->head;
    s->head = h->queued;
    if (!s->head) s->tail = nullptr;
    h->queued = nullptr;
    h->flags = (h->flags & ~PMH_INQUEUE) | PMH_DONE;
    if (s->doneTail) s->doneTail->queued = h;
    else s->doneHead = h;
    s->doneTail = h;
    stat_BuffersDone++;
}

// Returns every queued buffer as done and waits (off the player thread) until their callbacks ran.
void Flush(PlatMidiStream* s, std::unique_lock<std::mutex>& lk, bool immediately) {
    while (s->head) FinishHead(s);
    NotesOff(immediately);
    s->wake.notify_all();
    // Inside the callback, the player's own loop delivers the rest once the callback returns.
    if (std::this_thread::get_id() == s->playerId) return;
    // An empty done list is not enough, because the last buffer leaves it before its callback
    // starts. The wait releases the lock, so callers must expect the stream to have changed.
    s->idle.wait(lk, [s] { return (!s->doneHead && !s->inCallback) || s->quit; });
}

uint32_t Rd32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Plays events of the head buffer that are due; false when the player must wait for the clock.
bool PlayDue(PlatMidiStream* s, std::unique_lock<std::mutex>& lk) {
    PlatMidiHeader* h = s->head;
    uint32_t len = h->bytesRecorded < h->bufferLength ? h->bytesRecorded : h->bufferLength;
    // Ends the buffer when less than a whole event is left, which covers an empty one. Testing
    // `played > len` first keeps the unsigned subtraction from wrapping.
    if (h->played > len || len - h->played < PMEV_EVENTBYTES) {
        FinishHead(s);
        return true;
    }
    const uint8_t* ev = h->data + h->played;
    uint32_t delta = Rd32(ev), event = Rd32(ev + 8);
    uint32_t size = PMEV_EVENTBYTES;
    if (event & PMEV_F_LONG) {
        uint32_t parms = event & 0xFFFFFF;
        // Parameters are padded to 4 bytes: 5 take up 8, so the whole event is 20 bytes.
        uint32_t padded = (parms + 3) & ~3u;
        if (padded > len - h->played - PMEV_EVENTBYTES) {   // a long event past the buffer ends it
            FinishHead(s);
            return true;
        }
        size += padded;
    }
    // Counted from the previous event's due time: at 5208.3 µs a tick, a delta of 96 falls half a
    // second after it.
    double due = s->lastEventUs + delta * s->usPerTick;
    if (StreamNow(s) < due) {
        // Nothing is consumed here. The wait gives up the lock, so the queue, clock or tempo may
        // have changed, and the event is read afresh on the next pass.
        s->wake.wait_until(lk, WallTimeOf(s, due));
        return false;
    }
    if (!(event & PMEV_F_LONG)) {
        // The mask strips the long and callback flags, leaving the kind. Long events and unknown
        // kinds are skipped, but their delta still counts.
        switch (event >> 24 & 0x3F) {
        case PMEV_SHORTMSG: SendShort(event & 0xFFFFFF); break;
        case PMEV_TEMPO:
            // A zero tempo would make ticks last no time, so the old one is kept. A new tempo
            // applies from the next event on.
            if (event & 0xFFFFFF) {
                s->tempo = event & 0xFFFFFF;
                UpdateTickLength(s);
            }
            break;
        default: break;
        }
    }
    s->lastEventUs = due;
    h->played += size;
    if (h->played >= len) FinishHead(s);
    return true;
}

void PlayerThread(PlatMidiStream* s) {
    std::unique_lock<std::mutex> lk(s->lock);
    while (!s->quit) {
        // Finished buffers are delivered before more events are played, one per pass.
        if (s->doneHead) {
            PlatMidiHeader* h = s->doneHead;
            s->doneHead = h->queued;
            if (!s->doneHead) s->doneTail = nullptr;
            // Unlinked before the lock is released, so the callback can queue this same header
            // again.
            h->queued = nullptr;
            s->inCallback = true;
            lk.unlock();
            if (s->callback) s->callback(s, PMM_DONE, s->instance, (uint64_t)(uintptr_t)h, 0);
            lk.lock();
            s->inCallback = false;
            s->idle.notify_all();
            continue;
        }
        if (!s->running || !s->head) {
            // May wake for no reason; the loop tests everything again.
            s->wake.wait(lk);
            continue;
        }
        PlayDue(s, lk);
    }
    s->idle.notify_all();
}

// Compares the address without reading through it, so a null or closed handle is refused.
bool Valid(PlatMidiStream* s) { return s && s == midi_Open; }

}  // namespace

// ---- Interface ---------------------------------------------------------------------------------

uint32_t PLAT_MidiStreamOpen(PlatMidiStream** out, PlatMidiCallback callback, uint64_t instance) {
    *out = nullptr;
    if (midi_Open) return PMI_ALLOCATED;
    PlatMidiStream* s = new (std::nothrow) PlatMidiStream;
    if (!s) return PMI_NOMEM;
    s->callback = callback;
    s->instance = instance;
    // Failure here doesn't fail the open: the stream runs without sound.
    s->audio = PLAT_AudioOpen();
    if (s->audio) {
        SynthEnsure(PLAT_AudioDeviceRate());
        if (synth_Synth) PLAT_AudioAddSource(SynthRender, nullptr);
    }
    UpdateTickLength(s);
    midi_Open = s;
    *out = s;
    std::lock_guard<std::mutex> lk(s->lock);   // the player starts once its id is known
    s->thread = std::thread(PlayerThread, s);
    s->playerId = s->thread.get_id();
    return PMI_OK;
}

uint32_t PLAT_MidiStreamClose(PlatMidiStream* s) {
    if (!Valid(s)) return PMI_INVALHANDLE;
    // The player can't join itself.
    if (std::this_thread::get_id() == s->playerId) return PMI_INVALHANDLE;
    {
        std::unique_lock<std::mutex> lk(s->lock);
        s->running = false;
        // Comes before `quit`, because the player leaves its loop on `quit` without delivering
        // what is still on the done list.
        Flush(s, lk, true);
        s->quit = true;
        s->wake.notify_all();
    }
    // Joined with the lock released, since the player needs it to see `quit` and leave.
    s->thread.join();
    if (s->audio) {
        // The synthesizer stays loaded for the next open, but nothing renders from it after this.
        PLAT_AudioRemoveSource(SynthRender, nullptr);
        PLAT_AudioClose();
    }
    midi_Open = nullptr;
    delete s;
    return PMI_OK;
}

uint32_t PLAT_MidiStreamSetTimeDiv(PlatMidiStream* s, uint32_t timeDiv) {
    if (!Valid(s)) return PMI_INVALHANDLE;
    uint32_t div = timeDiv & 0xFFFF;
    // Refuses the values that would make UpdateTickLength divide by zero, and the frame byte 0x80,
    // which has no positive counterpart in a signed byte.
    if (div == 0 || ((div & 0x8000) && ((div & 0xFF) == 0 || (div >> 8) == 0x80))) return PMI_INVALPARAM;
    std::lock_guard<std::mutex> lk(s->lock);
    s->timeDiv = div;
    UpdateTickLength(s);
    return PMI_OK;
}

uint32_t PLAT_MidiPrepareHeader(PlatMidiStream* s, PlatMidiHeader* h, uint32_t size) {
    if (!Valid(s)) return PMI_INVALHANDLE;
    if (!h || size < PLAT_MIDIHDR_SIZE || (!h->data && h->bufferLength)) return PMI_INVALPARAM;
    std::lock_guard<std::mutex> lk(s->lock);
    h->flags |= PMH_PREPARED;
    return PMI_OK;
}

uint32_t PLAT_MidiUnprepareHeader(PlatMidiStream* s, PlatMidiHeader* h, uint32_t size) {
    if (!Valid(s)) return PMI_INVALHANDLE;
    if (!h || size < PLAT_MIDIHDR_SIZE) return PMI_INVALPARAM;
    std::lock_guard<std::mutex> lk(s->lock);
    // A queued header is a link in the player's list and must stay intact until it is done.
    if (h->flags & PMH_INQUEUE) return PMI_STILLPLAYING;
    h->flags &= ~PMH_PREPARED;
    return PMI_OK;
}

uint32_t PLAT_MidiStreamOut(PlatMidiStream* s, PlatMidiHeader* h, uint32_t size) {
    if (!Valid(s)) return PMI_INVALHANDLE;
    if (!h || size < PLAT_MIDIHDR_SIZE || h->bytesRecorded > h->bufferLength) return PMI_INVALPARAM;
    std::lock_guard<std::mutex> lk(s->lock);
    if (!(h->flags & PMH_PREPARED)) return PMI_UNPREPARED;
    if (h->flags & PMH_INQUEUE) return PMI_STILLPLAYING;
    h->flags = (h->flags & ~PMH_DONE) | PMH_INQUEUE;
    h->played = 0;
    h->queued = nullptr;
    // A buffer queued on an idle stream starts from now, not from the last event long ago.
    if (!s->head) {
        // If the last event was at 2 s and the stream is now at 5 s, a first delta of 0 plays at 5
        // s. With buffers still queued, the new one follows on from their last event instead.
        double now = StreamNow(s);
        if (s->lastEventUs < now) s->lastEventUs = now;
    }
    if (s->tail) s->tail->queued = h;
    else s->head = h;
    s->tail = h;
    s->wake.notify_all();
    return PMI_OK;
}

uint32_t PLAT_MidiStreamRestart(PlatMidiStream* s) {
    if (!Valid(s)) return PMI_INVALHANDLE;
    std::lock_guard<std::mutex> lk(s->lock);
    if (!s->running) {
        // Starting the wall clock afresh leaves the paused time out. A running stream is left
        // alone, as a new base would lose the time since the old one.
        s->wallBase = Clock::now();
        s->running = true;
        s->wake.notify_all();
    }
    return PMI_OK;
}

uint32_t PLAT_MidiStreamPause(PlatMidiStream* s) {
    if (!Valid(s)) return PMI_INVALHANDLE;
    std::lock_guard<std::mutex> lk(s->lock);
    if (s->running) {
        // Must be read before `running` is cleared, after which StreamNow would return the old
        // base. The queue is kept, so a restart carries on mid-buffer.
        s->streamUs = StreamNow(s);
        s->running = false;
        NotesOff(false);
        s->wake.notify_all();
    }
    return PMI_OK;
}

uint32_t PLAT_MidiStreamStop(PlatMidiStream* s) {
    if (!Valid(s)) return PMI_INVALHANDLE;
    std::unique_lock<std::mutex> lk(s->lock);
    // The clock is stopped and rewound before Flush, whose wait lets callbacks run: one that
    // restarts the stream must not be undone afterwards.
    s->running = false;
    s->streamUs = 0;
    s->lastEventUs = 0;
    Flush(s, lk, true);
    return PMI_OK;
}

uint32_t PLAT_MidiOutReset(PlatMidiStream* s) {
    if (!Valid(s)) return PMI_INVALHANDLE;
    std::unique_lock<std::mutex> lk(s->lock);
    // Unlike a stop, this leaves the clock as it is, so a running stream keeps running.
    Flush(s, lk, true);
    return PMI_OK;
}

uint32_t PLAT_MidiStreamPosition(PlatMidiStream* s, PlatMidiTime* t) {
    if (!Valid(s)) return PMI_INVALHANDLE;
    if (!t) return PMI_INVALPARAM;
    std::lock_guard<std::mutex> lk(s->lock);
    // The answer is in milliseconds whatever kind was asked for, and `kind` says so.
    t->kind = PMT_MS;
    t->value = (uint32_t)(StreamNow(s) / 1000.0);
    return PMI_OK;
}

uint32_t PLAT_MidiOutShortMsg(PlatMidiStream* s, uint32_t msg) {
    if (!Valid(s)) return PMI_INVALHANDLE;
    // Bypasses the queue and the clock: the message sounds at once, even on a paused stream.
    SendShort(msg);
    return PMI_OK;
}

void PLAT_MidiShutdown() {
    // Closing first joins the player and takes SynthRender out of the mixer, so neither is using
    // the synthesizer when it is freed.
    if (midi_Open) PLAT_MidiStreamClose(midi_Open);
    SynthFree();
}

// Zero, negative and NaN scales become 1, as WallTimeOf divides by the scale.
void PLAT_MidiSetTimeScale(double scale) { midi_TimeScale = scale > 0 ? scale : 1.0; }

PlatMidiStats PLAT_MidiGetStats() {
    return PlatMidiStats{stat_BuffersDone.load(), stat_ShortMsgs.load(), stat_NoteOns.load(), stat_LastShort.load(),
                         synth_Synth != nullptr};
}
