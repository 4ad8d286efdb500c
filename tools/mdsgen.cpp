// mdsgen: writes a MIDI stream song (.mds) from a readable note list or a standard MIDI file.
//   mdsgen <song.txt | song.mid> <out.mds>
//
// A note list is a list of lines ('#' starts a comment):
//   division 96          ticks per quarter note (default 96)
//   tempo 120            beats per minute (default 120)
//   buffer 4096          bytes per stream buffer (default 4096)
//   length 32            beats in one pass of the loop (default: the end of the longest voice)
//   program CH N         General MIDI program of a channel (0 .. 15), set at the start
//   level CH N           the channel's mix level (expression, 0 .. 127); the game owns the channel
//                        volume controller, which it sets from midi_volume
//   pan CH N             the channel's pan (0 .. 127, 64 centre)
//   voice CH key=value... : NOTE BEATS ...
// Voice keys: velocity (1 .. 127), gate (sounding part of each note, 0 .. 1), start (beats),
// repeat, transpose (semitones).
//
// The song: a RIFF "MIDS" file with a 12-byte format chunk (time division, buffer size, flags 0:
// events carry a stream id), then the buffer count and the buffers, each a start tick, a byte count
// and events of 12 bytes (delta ticks, stream id 0, event). The pass ends with a no-op event at the
// loop's length so that the song loops in time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>
#include "tools/note_list.h"

namespace {

using notes::Fail;

constexpr uint32_t EV_SHORT = 0x00, EV_TEMPO = 0x01, EV_NOP = 0x02;

struct Event {
    uint64_t tick;
    int order;       // at one tick: set-up first, then note offs, then note ons
    uint32_t event;  // kind << 24 | parameters
    size_t seq;      // keeps the input order among equals
};

struct Song {
    uint32_t division = 96;
    double tempo = 120;
    uint32_t buffer = 4096;
    uint64_t lengthTicks = 0;
    uint32_t usPerQuarter = 0;   // from a MIDI file's first tempo
    std::vector<Event> events;
};

void Add(Song* s, uint64_t tick, int order, uint32_t event) {
    s->events.push_back(Event{tick, order, event, s->events.size()});
}

uint32_t Short(uint32_t status, uint32_t d1, uint32_t d2) { return EV_SHORT << 24 | (d2 & 0x7F) << 16 | (d1 & 0x7F) << 8 | status; }

bool ParseText(const char* file, Song* s) {
    int lines = 0;
    double lengthBeats = 0;
    uint64_t endTick = 0;
    bool read = notes::ForEachLine(file, [&](int line, const std::vector<std::string>& tok) {
        const std::string& kw = tok[0];
        double a, b;
        if (kw == "division" || kw == "tempo" || kw == "buffer" || kw == "length") {
            if (tok.size() != 2 || !notes::Number(tok[1], 1, 1e6, &a)) return Fail(file, line, "bad " + kw);
            if (kw == "division") s->division = (uint32_t)a;
            else if (kw == "tempo") s->tempo = a;
            else if (kw == "buffer") s->buffer = (uint32_t)a;
            else lengthBeats = a;
        } else if (kw == "program" || kw == "level" || kw == "pan") {
            if (tok.size() != 3 || !notes::Number(tok[1], 0, 15, &a) || !notes::Number(tok[2], 0, 127, &b))
                return Fail(file, line, "bad " + kw);
            uint32_t ch = (uint32_t)a;
            if (kw == "program") Add(s, 0, 0, Short(0xC0 | ch, (uint32_t)b, 0));
            else Add(s, 0, 0, Short(0xB0 | ch, kw == "level" ? 11 : 10, (uint32_t)b));
        } else if (kw == "voice") {
            if (tok.size() < 2 || !notes::Number(tok[1], 0, 15, &a)) return Fail(file, line, "bad channel");
            uint32_t ch = (uint32_t)a;
            double velocity = 96, gate = 0.9, start = 0, repeat = 1, transpose = 0;
            size_t i = 2;
            for (; i < tok.size() && tok[i] != ":"; i++) {
                std::string key, value;
                bool ok = notes::Option(tok[i], &key, &value);
                if (ok && key == "velocity") ok = notes::Number(value, 1, 127, &velocity);
                else if (ok && key == "gate") ok = notes::Number(value, 0.01, 1, &gate);
                else if (ok && key == "start") ok = notes::Number(value, 0, 1e5, &start);
                else if (ok && key == "repeat") ok = notes::Number(value, 1, 1000, &repeat);
                else if (ok && key == "transpose") ok = notes::Number(value, -48, 48, &transpose);
                else ok = false;
                if (!ok) return Fail(file, line, "bad option '" + tok[i] + "'");
            }
            std::vector<notes::Note> list;
            std::string err;
            if (i >= tok.size() || !notes::ParseNotes(tok, i + 1, &list, &err) || list.empty())
                return Fail(file, line, err.empty() ? "a voice needs ': NOTE BEATS ...'" : err);
            double beat = start;
            for (int r = 0; r < (int)repeat; r++)
                for (const notes::Note& n : list) {
                    uint64_t on = (uint64_t)std::llround(beat * s->division);
                    uint64_t off = (uint64_t)std::llround((beat + n.beats * gate) * s->division);
                    if (off <= on) off = on + 1;
                    for (int key : n.keys) {
                        int k = key + (int)transpose;
                        if (k < 0 || k > 127) return Fail(file, line, "transposed note out of range");
                        Add(s, on, 2, Short(0x90 | ch, (uint32_t)k, (uint32_t)velocity));
                        Add(s, off, 1, Short(0x80 | ch, (uint32_t)k, 0));
                    }
                    beat += n.beats;
                    endTick = std::max(endTick, (uint64_t)std::llround(beat * s->division));
                }
        } else {
            return Fail(file, line, "unknown keyword '" + kw + "'");
        }
        return true;
    }, &lines);
    if (!read) return false;
    s->lengthTicks = lengthBeats > 0 ? (uint64_t)std::llround(lengthBeats * s->division) : endTick;
    return true;
}

// ---- Standard MIDI files -----------------------------------------------------------------------

struct Reader {
    const std::vector<uint8_t>& b;
    size_t pos, end;
    bool ok = true;
    uint32_t U8() {
        if (pos >= end) return ok = false, 0;
        return b[pos++];
    }
    uint32_t Be(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; i++) v = v << 8 | U8();
        return v;
    }
    uint32_t Vlq() {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++) {
            uint32_t c = U8();
            v = v << 7 | (c & 0x7F);
            if (!(c & 0x80)) return v;
        }
        ok = false;
        return 0;
    }
    void Skip(uint32_t n) {
        if (n > end - pos) ok = false, pos = end;
        else pos += n;
    }
};

bool ParseMidiFile(const char* file, const std::vector<uint8_t>& data, Song* s) {
    Reader r{data, 0, data.size()};
    r.Skip(4);
    uint32_t headLen = r.Be(4);
    uint32_t format = r.Be(2), tracks = r.Be(2), division = r.Be(2);
    if (!r.ok || headLen < 6 || format > 1 || division == 0) return Fail(file, 0, "unsupported MIDI file header");
    r.Skip(headLen - 6);
    s->division = division;
    uint64_t endTick = 0;
    for (uint32_t t = 0; t < tracks && r.ok; t++) {
        if (r.Be(4) != 0x4D54726B) return Fail(file, 0, "missing track chunk");   // "MTrk"
        uint32_t len = r.Be(4);
        if (!r.ok || len > r.end - r.pos) return Fail(file, 0, "track runs past the end");
        Reader tr{data, r.pos, r.pos + len};
        r.Skip(len);
        uint64_t tick = 0;
        uint32_t running = 0;
        while (tr.ok && tr.pos < tr.end) {
            tick += tr.Vlq();
            uint32_t status = tr.U8();
            if (status < 0x80) {   // running status: this byte is the first data byte
                if (!running) return Fail(file, 0, "data byte without status");
                tr.pos--;
                status = running;
            }
            if (status == 0xFF) {
                uint32_t type = tr.U8(), n = tr.Vlq();
                if (type == 0x51 && n == 3) {
                    uint32_t us = tr.Be(3);
                    if (us) {
                        Add(s, tick, 0, EV_TEMPO << 24 | us);
                        if (!s->usPerQuarter) s->usPerQuarter = us;
                    }
                } else {
                    tr.Skip(n);
                }
                if (type == 0x2F) break;
            } else if (status == 0xF0 || status == 0xF7) {
                tr.Skip(tr.Vlq());
            } else {
                running = status;
                uint32_t d1 = tr.U8(), d2 = 0;
                uint32_t kind = status & 0xF0;
                if (kind != 0xC0 && kind != 0xD0) d2 = tr.U8();
                int order = kind == 0x90 && d2 ? 2 : kind == 0x80 || kind == 0x90 ? 1 : 0;
                Add(s, tick, order, Short(status, d1, d2));
            }
            endTick = std::max(endTick, tick);
        }
        if (!tr.ok) return Fail(file, 0, "truncated track");
    }
    s->lengthTicks = endTick;
    return r.ok || Fail(file, 0, "truncated MIDI file");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: mdsgen <song.txt | song.mid> <out.mds>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Song s;
    bool midiFile = raw.size() >= 4 && memcmp(raw.data(), "MThd", 4) == 0;
    if (!(midiFile ? ParseMidiFile(argv[1], raw, &s) : ParseText(argv[1], &s))) return 1;
    if (s.division > 0x7FFF) {
        fprintf(stderr, "%s: time division %u not supported\n", argv[1], s.division);
        return 1;
    }
    if (s.buffer < 12 || s.buffer > 65536) {
        fprintf(stderr, "%s: buffer size must be 12 .. 65536\n", argv[1]);
        return 1;
    }
    uint32_t us = midiFile ? 0 : (uint32_t)std::llround(60e6 / s.tempo);
    if (us) Add(&s, 0, -1, EV_TEMPO << 24 | us);
    std::stable_sort(s.events.begin(), s.events.end(), [](const Event& a, const Event& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order != b.order ? a.order < b.order : a.seq < b.seq;
    });
    uint64_t last = s.events.empty() ? 0 : s.events.back().tick;
    Add(&s, std::max(last, s.lengthTicks), 3, EV_NOP << 24);   // ends the pass at the loop's length

    // Cut the events into buffers of whole events.
    ByteWriter blocks;
    uint32_t perBlock = s.buffer / 12, count = 0;
    uint64_t prev = 0;
    for (size_t i = 0; i < s.events.size(); i += perBlock) {
        size_t n = std::min<size_t>(perBlock, s.events.size() - i);
        BW_U32(&blocks, (uint32_t)s.events[i].tick);
        BW_U32(&blocks, (uint32_t)(n * 12));
        for (size_t j = i; j < i + n; j++) {
            uint64_t delta = s.events[j].tick - prev;
            if (delta > 0xFFFFFFFFu) {
                fprintf(stderr, "%s: gap between events too long\n", argv[1]);
                return 1;
            }
            BW_U32(&blocks, (uint32_t)delta);
            BW_U32(&blocks, 0);
            BW_U32(&blocks, s.events[j].event);
            prev = s.events[j].tick;
        }
        count++;
    }
    ByteWriter out;
    BW_Bytes(&out, "RIFF", 4);
    BW_U32(&out, 0);   // the RIFF size, known at the end
    BW_Bytes(&out, "MIDSfmt ", 8);
    BW_U32(&out, 12);
    BW_U32(&out, s.division);
    BW_U32(&out, s.buffer);
    BW_U32(&out, 0);   // format flags: every event carries its stream id
    BW_Bytes(&out, "data", 4);
    BW_U32(&out, 4 + BW_Pos(&blocks));
    BW_U32(&out, count);
    BW_Bytes(&out, blocks.data.data(), blocks.data.size());
    BW_PatchU32(&out, 4, BW_Pos(&out) - 8);
    return notes::WriteWhole("mdsgen", argv[2], out) ? 0 : 1;
}
