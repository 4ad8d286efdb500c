// seqgen: writes anims.seq from a readable source. The same source always gives the same bytes.
//
//   sound NAME PRIORITY INSTANCES [FLAGS]   a sound (sounds\NAME.wav); its id is its place, from 0;
//                                           FLAGS bit 0 loops it
//   sprite NAME                             a sprite file (sprites\NAME.sfd); its place is its number
//   anim NAME                               an animation: the frames that follow, in order
//   frame SPRITE PICTURE DURATION [event N] [sound NAME] [trans+|trans-|flicker+|flicker-|trans2+|trans2-]...
//                                           SPRITE "-" is the default sprite; DURATION in seconds
//   end | loop [N] | hold | goto ANIM       how an animation's last frame goes on: the animation ends
//                                           (the default), back to its frame N (0), the last frame
//                                           again and again, or on into another animation
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>
#include <vector>
#include "core/bytes.h"
#include "game/game.h"
#include "tools/tool_text.h"

namespace {

// Turns a line-based source into the bytes of a sequence file. ReadSource fills the four flat
// tables of a Source, Write lays them out behind a header, and main stores the result only if
// SEQ_CheckFile finds no fault. Records refer to one another by table index, so the order of lines
// in the source decides the numbers. Sounds and sprites must come before the frame that names
// them, while a goto may name a later animation because it is resolved after the last line.
struct Sound {
    std::string name;
    int priority, instances, flags;
};

struct Frame {
    // The -1 defaults mean no sound and no following frame. next is an index into the one frame
    // table shared by all animations, not a position within its own animation.
    int sprite, picture, sound = -1, next = -1;
    float duration;
    unsigned flags = 0;
    int event = 0;
};

struct Anim {
    std::string name;
    // An animation's frames lie side by side in Source::frames, so its last one is at first +
    // count - 1.
    int first = -1, count = 0;
    // Starts as the line of the anim statement; a goto replaces it with its own, so that an
    // unknown target is reported where it was written.
    int line;
    std::string gotoAnim;   // resolved once every animation is known
};

struct Source {
    std::vector<Sound> sounds;
    std::vector<std::string> sprites;
    std::vector<Anim> anims;
    std::vector<Frame> frames;
};

// Returns the first match or -1, ignoring case, so two names that differ only in case count as
// duplicates.
int Find(const std::vector<std::string>& names, const std::string& name) {
    for (size_t i = 0; i < names.size(); i++)
        if (!strcasecmp(names[i].c_str(), name.c_str())) return (int)i;
    return -1;
}

struct FlagName {
    const char* word;
    unsigned bit;
};
const FlagName kFlags[] = {{"trans+", SEQ_SETTRANS},   {"trans-", SEQ_CLEARTRANS},   {"flicker+", SEQ_SETFLICKER},
                           {"flicker-", SEQ_CLEARFLICKER}, {"trans2+", SEQ_SETTRANS2}, {"trans2-", SEQ_CLEARTRANS2}};

// Stops at the first fault and returns false, leaving src partly filled. src must come in empty:
// the name lists here start empty, and their positions serve as indices into its tables.
bool ReadSource(const std::string& path, Source* src) {
    using tooltext::Fail;
    std::vector<tooltext::Line> lines;
    if (!tooltext::ReadLines(path, &lines)) return false;
    std::vector<std::string> soundNames, animNames;
    // Points into src->anims, which may move when it grows; it is therefore set again right after
    // each push_back.
    Anim* open = nullptr;   // the animation whose frames are being read
    // Rejects an animation without frames, whose first would otherwise be the index of the next
    // animation's frame. Succeeds when none is open.
    auto closeAnim = [&](int line) {
        if (open && open->count == 0) return Fail(path, line, "animation " + open->name + " has no frames");
        open = nullptr;
        return true;
    };
    for (const tooltext::Line& l : lines) {
        const std::vector<std::string>& w = l.words;
        const std::string& key = w[0];
        auto name = [&](const std::string& what) {
            if (w.size() < 2) return Fail(path, l.number, what + " needs a name");
            if (w[1].empty() || w[1].size() > (size_t)SEQ_NAMESIZE)
                return Fail(path, l.number, what + " name must hold 1 to " + std::to_string(SEQ_NAMESIZE) + " characters");
            return true;
        };
        long v[3];
        if (key == "sound") {
            if (!name("sound")) return false;
            if (w.size() < 4 || w.size() > 5) return Fail(path, l.number, "sound NAME PRIORITY INSTANCES [FLAGS]");
            // The word count checked above keeps i - 2 within the three slots of v. Without FLAGS,
            // v[2] stays unset, which is why it is read below only if a fifth word exists.
            for (size_t i = 2; i < w.size(); i++)
                if (!tooltext::Integer(w[i], &v[i - 2]) || v[i - 2] < 0 || v[i - 2] > 255)
                    return Fail(path, l.number, "priority, instances and flags are numbers 0 to 255");
            if (v[1] < 1 || v[1] > 10) return Fail(path, l.number, "a sound has 1 to 10 instances");
            if (Find(soundNames, w[1]) >= 0) return Fail(path, l.number, "sound " + w[1] + " given twice");
            if (soundNames.size() >= 400) return Fail(path, l.number, "more than 400 sounds");
            soundNames.push_back(w[1]);
            src->sounds.push_back({w[1], (int)v[0], (int)v[1], w.size() > 4 ? (int)v[2] : 0});
        } else if (key == "sprite") {
            if (!name("sprite")) return false;
            if (w.size() != 2) return Fail(path, l.number, "sprite NAME");
            if (Find(src->sprites, w[1]) >= 0) return Fail(path, l.number, "sprite " + w[1] + " given twice");
            src->sprites.push_back(w[1]);
        } else if (key == "anim") {
            if (!closeAnim(l.number) || !name("animation")) return false;
            if (w.size() != 2) return Fail(path, l.number, "anim NAME");
            if (Find(animNames, w[1]) >= 0) return Fail(path, l.number, "animation " + w[1] + " given twice");
            animNames.push_back(w[1]);
            // The present size of the frame table is the index the first frame of this animation
            // will get.
            src->anims.push_back({w[1], (int)src->frames.size(), 0, l.number, ""});
            open = &src->anims.back();
        } else if (key == "frame") {
            if (!open) return Fail(path, l.number, "a frame outside an animation");
            if (w.size() < 4) return Fail(path, l.number, "frame SPRITE PICTURE DURATION ...");
            Frame f;
            // Both "-" and an unknown name give -1, so the next line looks at the word again to
            // tell them apart.
            f.sprite = w[1] == "-" ? -1 : Find(src->sprites, w[1]);
            if (f.sprite == -1 && w[1] != "-") return Fail(path, l.number, "no sprite " + w[1]);
            double d;
            if (!tooltext::Integer(w[2], &v[0]) || v[0] < 0 || v[0] > 32767)
                return Fail(path, l.number, "the picture is a number 0 to 32767");
            if (!tooltext::Number(w[3], &d) || d < 0 || d > 3600)
                return Fail(path, l.number, "the duration is 0 to 3600 seconds");
            f.picture = (int)v[0];
            f.duration = (float)d;
            for (size_t i = 4; i < w.size(); i++) {
                // A trailing "event" or "sound" without a value falls through to the flag words
                // and is reported as unknown. A repeated event or sound replaces the earlier one,
                // while flags add up.
                if (w[i] == "event" && i + 1 < w.size()) {
                    if (!tooltext::Integer(w[++i], &v[0]) || v[0] < 6 || v[0] > 14)
                        return Fail(path, l.number, "an event is 6 to 14");
                    f.event = (int)v[0];
                } else if (w[i] == "sound" && i + 1 < w.size()) {
                    f.sound = Find(soundNames, w[++i]);
                    if (f.sound < 0) return Fail(path, l.number, "no sound " + w[i]);
                } else {
                    unsigned bit = 0;
                    for (const FlagName& fl : kFlags)
                        if (w[i] == fl.word) bit = fl.bit;
                    if (!bit) return Fail(path, l.number, "unknown word " + w[i]);
                    f.flags |= bit;
                }
            }
            // Links the previous frame to the one about to be added. With first = 5 and three
            // frames, 5 leads to 6, 6 to 7, and 7 keeps -1. The count test keeps the last frame of
            // the animation before from being linked.
            if (open->count > 0) src->frames.back().next = (int)src->frames.size();
            src->frames.push_back(f);
            open->count++;
        } else if (key == "end" || key == "loop" || key == "hold" || key == "goto") {
            if (!open || open->count == 0) return Fail(path, l.number, key + " without frames before it");
            Frame& last = src->frames.back();
            if (key == "loop") {
                long n = 0;
                if (w.size() > 2 || (w.size() == 2 && (!tooltext::Integer(w[1], &n) || n < 0 || n >= open->count)))
                    return Fail(path, l.number, "loop [N]: N a frame of this animation");
                // N counts within the animation: with first = 5 and three frames, loop 1 gives 6,
                // and N may be at most 2.
                last.next = open->first + (int)n;
            } else if (key == "hold") {
                last.next = (int)src->frames.size() - 1;
            } else if (key == "goto") {
                if (w.size() != 2) return Fail(path, l.number, "goto ANIM");
                open->gotoAnim = w[1];
                open->line = l.number;
            } else if (w.size() != 1) {
                return Fail(path, l.number, "end takes nothing");
            }
            // Any further frame or closing line is now refused until the next anim.
            open = nullptr;
        } else {
            return Fail(path, l.number, "unknown line " + key);
        }
    }
    if (!closeAnim(lines.empty() ? 0 : lines.back().number)) return false;
    for (const Anim& a : src->anims) {
        if (a.gotoAnim.empty()) continue;
        int target = Find(animNames, a.gotoAnim);
        if (target < 0) return Fail(path, a.line, "no animation " + a.gotoAnim);
        // Replaces the -1 of the animation's last frame. A goto to its own animation acts like
        // loop 0.
        src->frames[(size_t)(a.first + a.count - 1)].next = src->anims[(size_t)target].first;
    }
    return true;
}

std::vector<u8> Write(const Source& src) {
    ByteWriter w;
    BW_Zeros(&w, SEQ_HEADERSIZE);
    BW_PatchU32(&w, 4, SEQ_VERSION);
    // Must be called just before a table's records, as it stores the current position as their
    // offset. The header entries are 12 bytes apart and only 8 are filled; the remaining 4 stay
    // zero.
    auto table = [&](u32 at, size_t count) {
        BW_PatchU32(&w, at, BW_Pos(&w));
        BW_PatchU32(&w, at + 4, (u32)count);
    };
    table(8, src.sounds.size());
    for (const Sound& s : src.sounds) {
        BW_Name(&w, s.name.c_str());
        BW_U8(&w, (u32)s.priority);
        BW_U8(&w, (u32)s.instances);
        BW_U8(&w, (u32)s.flags);
    }
    table(20, src.sprites.size());
    for (const std::string& s : src.sprites) BW_Name(&w, s.c_str());
    table(32, src.anims.size());
    for (const Anim& a : src.anims) {
        BW_Name(&w, a.name.c_str());
        // The frame count is not written; from first on, the next links alone lead through the
        // animation.
        BW_I32(&w, a.first);
    }
    table(44, src.frames.size());
    for (const Frame& f : src.frames) {
        BW_I32(&w, f.sprite);
        BW_I32(&w, f.picture);
        BW_I32(&w, f.sound);
        BW_I32(&w, f.next);
        BW_F32(&w, f.duration);
        // Only 16 bits are stored, so each bit in kFlags must fit in them.
        BW_U16(&w, f.flags);
        BW_U16(&w, (u32)f.event);
    }
    return w.data;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: seqgen SOURCE anims.seq\n");
        return 2;
    }
    Source src;
    if (!ReadSource(argv[1], &src)) return 1;
    std::vector<u8> bytes = Write(src);
    // The engine's own check of what it will load: a writer fault shows here, not at start-up.
    if (const char* why = SEQ_CheckFile(bytes.data(), (u32)bytes.size())) {
        fprintf(stderr, "%s: the written file does not check (%s)\n", argv[1], why);
        return 1;
    }
    return tooltext::WriteFile(argv[2], bytes) ? 0 : 1;
}
