// wavgen: synthesises a PCM WAV file from a readable description.
//   wavgen <description.txt> <out.wav>
//
// A description is a list of lines ('#' starts a comment):
//   rate 11025            frames per second (default 11025)
//   bits 8                8 or 16 (default 8)
//   channels 1            1 or 2 (default 1)
//   length 0.5            seconds (default: the end of the last layer)
//   gain 1                master gain (default 1)
//   seed 1                noise seed (default 1)
//   tone WAVE key=value...                  one sound
//   notes WAVE key=value... : NOTE BEATS...  a melody, each note shaped like a tone
// WAVE is sine, square, saw, triangle or noise. Keys: start, dur (seconds), freq (Hz, or a:b for
// an exponential sweep), amp, attack, release (linear ramps, seconds), decay (exponential time
// constant, seconds), pan (-1 .. 1), cutoff (low-pass Hz), duty (square, 0 .. 1); for notes also
// tempo (beats per minute), gate (sounding part of each note, 0 .. 1), repeat, transpose.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include "tools/note_list.h"

namespace {

using notes::Fail;

// Turns a text description into sampled sound in three stages. Parse reads the lines into a
// Description, expanding every melody into separate tones, so that Render only deals with single
// sounds. Render adds each tone into one shared mix of doubles, growing it as needed. main then
// applies the gain, clamps, converts to 8 or 16 bits and wraps the samples in a RIFF header. The
// noise state is global, so it must be seeded before the first Render, and the order of the tones
// affects what noise each one gets.
struct Shape {
    std::string wave = "sine";
    double start = 0, dur = 0.1, f0 = 440, f1 = 440, amp = 0.5;
    double attack = 0.002, release = 0.005, decay = 0, pan = 0, cutoff = 0, duty = 0.5;
    double tempo = 120, gate = 0.9, repeat = 1, transpose = 0;
};

// The globals are doubles so that one number parser can fill them all; Parse checks rate, bits and
// channels after the last line, and main casts them. A length of 0 means that the mix decides
// where the sound ends.
struct Description {
    double rate = 11025, bits = 8, channels = 1, length = 0, gain = 1, seed = 1;
    std::vector<Shape> tones;
};

uint32_t g_Noise = 1;

double NoiseSample() {
    g_Noise = g_Noise * 1664525u + 1013904223u;
    return (double)(g_Noise >> 8) / 8388608.0 - 1.0;
}

// Only the fraction of phase counts, so callers may let it grow without wrapping. Triangle runs
// from -1 at p = 0 to 1 at p = 0.5 and back. Noise is the fall-through: it ignores phase and duty
// and advances the shared state by one step per call.
double Wave(const std::string& w, double phase, double duty) {
    double p = phase - std::floor(phase);
    if (w == "sine") return std::sin(2 * M_PI * p);
    if (w == "square") return p < duty ? 1.0 : -1.0;
    if (w == "saw") return 2 * p - 1;
    if (w == "triangle") return p < 0.5 ? 4 * p - 1 : 3 - 4 * p;
    return NoiseSample();
}

void Render(const Shape& s, double rate, int channels, std::vector<double>* out) {
    size_t first = (size_t)std::llround(s.start * rate);
    size_t frames = (size_t)std::llround(s.dur * rate);
    double phase = 0, low = 0;
    // Coefficient of a one-pole low-pass. With no cutoff it is 1, which makes low equal to v and
    // passes the wave unchanged; 1000 Hz at rate 11025 gives about 0.43.
    double alpha = s.cutoff > 0 ? 1 - std::exp(-2 * M_PI * s.cutoff / rate) : 1;
    // Equal-power panning scaled so that the centre gives 1 on both sides; the clamps below then
    // mean that panning only quietens the far side. For pan 0.5, left is about 0.71 and right is
    // cut from 1.22 to 1.
    double left = channels == 2 ? std::sqrt((1 - s.pan) / 2) * std::sqrt(2.0) : 1;
    double right = channels == 2 ? std::sqrt((1 + s.pan) / 2) * std::sqrt(2.0) : 1;
    if (left > 1) left = 1;
    if (right > 1) right = 1;
    for (size_t i = 0; i < frames; i++) {
        double t = i / rate;
        // The sweep is even in pitch: 440:880 passes 622 Hz at half time. Phase is summed frame by
        // frame rather than computed from t, so a changing frequency causes no jumps in the wave.
        double f = s.f0 == s.f1 ? s.f0 : s.f0 * std::pow(s.f1 / s.f0, t / s.dur);
        double v = Wave(s.wave, phase, s.duty);
        phase += f / rate;
        low += (v - low) * alpha;
        double env = 1;
        if (s.attack > 0 && t < s.attack) env *= t / s.attack;
        // Rounding adds at most half a frame to the duration, so t stays below dur and this stays
        // positive. The ramps multiply, so a sound shorter than attack plus release never reaches
        // its full level.
        double toEnd = s.dur - t;
        if (s.release > 0 && toEnd < s.release) env *= toEnd / s.release;
        if (s.decay > 0) env *= std::exp(-t / s.decay);
        double y = low * env * s.amp;
        // Samples of the two channels are interleaved. Growing the mix fills gaps with silence,
        // and adding lets layers overlap; sums beyond 1 are kept until main clamps them.
        size_t at = (first + i) * channels;
        if (at + channels > out->size()) out->resize(at + channels, 0.0);
        (*out)[at] += y * left;
        if (channels == 2) (*out)[at + 1] += y * right;
    }
}

bool ShapeOption(Shape* s, const std::string& key, const std::string& value) {
    using notes::Number;
    if (key == "freq") {
        // A single frequency is stored in both ends, which makes Render take its constant-pitch
        // branch.
        size_t colon = value.find(':');
        if (colon == std::string::npos) return Number(value, 1, 20000, &s->f0) && Number(value, 1, 20000, &s->f1);
        return Number(value.substr(0, colon), 1, 20000, &s->f0) && Number(value.substr(colon + 1), 1, 20000, &s->f1);
    }
    // The table points into *s, so it has to be rebuilt on every call. The lower limits for dur
    // and tempo keep the later divisions by them away from zero.
    struct {
        const char* name;
        double* field;
        double lo, hi;
    } keys[] = {{"start", &s->start, 0, 600},    {"dur", &s->dur, 0.0001, 600},  {"amp", &s->amp, 0, 4},
                {"attack", &s->attack, 0, 60},   {"release", &s->release, 0, 60}, {"decay", &s->decay, 0, 60},
                {"pan", &s->pan, -1, 1},         {"cutoff", &s->cutoff, 0, 20000}, {"duty", &s->duty, 0.01, 0.99},
                {"tempo", &s->tempo, 10, 3000},   {"gate", &s->gate, 0.01, 1},     {"repeat", &s->repeat, 1, 1000},
                {"transpose", &s->transpose, -48, 48}};
    for (auto& k : keys)
        if (key == k.name) return Number(value, k.lo, k.hi, k.field);
    // An unknown key fails like a bad value; Parse reports both as a bad option.
    return false;
}

bool Parse(const char* file, Description* d) {
    int lines = 0;
    bool read = notes::ForEachLine(file, [&](int line, const std::vector<std::string>& tok) {
        const std::string& kw = tok[0];
        double* global = kw == "rate" ? &d->rate : kw == "bits" ? &d->bits : kw == "channels" ? &d->channels
                       : kw == "length" ? &d->length : kw == "gain" ? &d->gain : kw == "seed" ? &d->seed : nullptr;
        if (global) {
            if (tok.size() != 2 || !notes::Number(tok[1], 0, 1e6, global)) return Fail(file, line, "bad " + kw);
            return true;
        }
        if (kw != "tone" && kw != "notes") return Fail(file, line, "unknown keyword '" + kw + "'");
        if (tok.size() < 2) return Fail(file, line, "no waveform");
        Shape s;
        s.wave = tok[1];
        if (s.wave != "sine" && s.wave != "square" && s.wave != "saw" && s.wave != "triangle" && s.wave != "noise")
            return Fail(file, line, "unknown waveform '" + s.wave + "'");
        size_t i = 2;
        // Options end at a lone ":"; i is left there, or at the end of the line if there is none,
        // and both branches below depend on it.
        for (; i < tok.size() && tok[i] != ":"; i++) {
            std::string key, value;
            if (!notes::Option(tok[i], &key, &value) || !ShapeOption(&s, key, value))
                return Fail(file, line, "bad option '" + tok[i] + "'");
        }
        if (kw == "tone") {
            if (i != tok.size()) return Fail(file, line, "a tone takes no notes");
            d->tones.push_back(s);
            return true;
        }
        std::vector<notes::Note> list;
        std::string err;
        if (i >= tok.size() || !notes::ParseNotes(tok, i + 1, &list, &err) || list.empty())
            return Fail(file, line, err.empty() ? "notes need ': NOTE BEATS ...'" : err);
        // At tempo 120 a beat lasts 0.5 s, so with gate 0.9 a one-beat note sounds for 0.45 s and
        // the next starts 0.5 s after it.
        double beat = 60.0 / s.tempo, t = s.start;
        // t is not reset between rounds, so repeats follow one another. A fractional repeat count
        // is truncated.
        for (int r = 0; r < (int)s.repeat; r++)
            for (const notes::Note& n : list) {
                // All keys of one note start together as a chord; a note without keys adds no tone
                // but still takes up its beats.
                for (int key : n.keys) {
                    Shape note = s;
                    note.start = t;
                    note.dur = n.beats * beat * s.gate;
                    // Equal temperament around key 69 = 440 Hz: key 81 gives 880 and key 57 gives
                    // 220. This replaces any freq option, as the line above replaces dur.
                    note.f0 = note.f1 = 440.0 * std::pow(2.0, (key + s.transpose - 69) / 12.0);
                    d->tones.push_back(note);
                }
                t += n.beats * beat;
            }
        return true;
    }, &lines);
    if (!read) return false;
    if (d->rate < 1000 || d->rate > 96000) return Fail(file, lines, "rate out of range");
    if (d->bits != 8 && d->bits != 16) return Fail(file, lines, "bits must be 8 or 16");
    if (d->channels != 1 && d->channels != 2) return Fail(file, lines, "channels must be 1 or 2");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: wavgen <description.txt> <out.wav>\n");
        return 2;
    }
    Description d;
    if (!Parse(argv[1], &d)) return 1;
    g_Noise = (uint32_t)d.seed;
    int channels = (int)d.channels, bits = (int)d.bits;
    std::vector<double> mix;
    for (const Shape& s : d.tones) Render(s, d.rate, channels, &mix);
    // An explicit length cuts the mix short or pads it with silence.
    size_t frames = d.length > 0 ? (size_t)std::llround(d.length * d.rate) : mix.size() / channels;
    mix.resize(frames * channels, 0.0);

    ByteWriter data;
    for (double v : mix) {
        double s = v * d.gain;
        if (s > 1) s = 1;
        if (s < -1) s = -1;
        // 8-bit WAV samples are unsigned with silence at 128, so -1, 0 and 1 become 1, 128 and
        // 255; 16-bit samples are signed.
        if (bits == 8) BW_U8(&data, (uint32_t)(std::lround(s * 127) + 128));
        else BW_U16(&data, (uint16_t)(int16_t)std::lround(s * 32767));
    }
    uint32_t rate = (uint32_t)d.rate, align = (uint32_t)(channels * bits / 8);
    uint32_t dataBytes = BW_Pos(&data);
    ByteWriter out;
    BW_Bytes(&out, "RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36. The pad byte counts here but not in the data chunk's size, so 3
    // data bytes give 40 here and 3 there.
    BW_U32(&out, 36 + dataBytes + (dataBytes & 1));
    BW_Bytes(&out, "WAVEfmt ", 8);
    BW_U32(&out, 16);
    BW_U16(&out, 1);
    BW_U16(&out, (uint32_t)channels);
    BW_U32(&out, rate);
    BW_U32(&out, rate * align);
    BW_U16(&out, align);
    BW_U16(&out, (uint32_t)bits);
    BW_Bytes(&out, "data", 4);
    BW_U32(&out, dataBytes);
    BW_Bytes(&out, data.data.data(), dataBytes);
    if (dataBytes & 1) BW_U8(&out, 0);   // chunks are padded to an even length
    return notes::WriteWhole("wavgen", argv[2], out) ? 0 : 1;
}
