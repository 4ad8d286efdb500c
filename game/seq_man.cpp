// Animation sequences: the sounds, sprite files, animations and frames of anims.seq. The server
// steps its actors through the frames and tells their scripts what happens; the client steps its
// copies silently. The file is checked whole before anything trusts it and is then used in place.
#include <cstdio>
#include <cmath>
#include <cstring>
#include <strings.h>
#include "audio/sound.h"
#include "client/client.h"
#include "core/bytes.h"
#include "core/common.h"
#include "core/console.h"
#include "core/error.h"
#include "core/log_limit.h"
#include "core/res.h"
#include "core/zone.h"
#include "game/game.h"
#include "host/host.h"
#include "render/dr_draw.h"
#include "script/pc.h"

SeqFrame* seq_Frames;
i32 seq_NumFrames;
SeqAnim* seq_Anims;
i32 seq_NumAnims;
SeqSound* seq_Sounds;
i32 seq_NumSounds;
i32 seq_NumSprites;

static const u8* seq_Image;    // the file data the names point into
static u32 seq_SpriteNames;    // offset of the sprite-name table in it
static u32* seq_Visited;       // per frame, the walk of SEQ_TimeLeft that counted it last
static u32 seq_Walk;
static ResId seq_ResId = -1;
static bool seq_Ready;         // a load was tried: lookups are no longer too early
static bool seq_Resolved;      // sprite fields hold resource ids

// Header words.
enum { H_VERSION = 1, H_SOUNDS = 2, H_SPRITES = 5, H_ANIMS = 8, H_FRAMES = 11, H_WORDS = 13 };

// Messages the step posts besides the frames' own events.
constexpr i32 SEQ_MSG_SOUND = 1;
constexpr i32 SEQ_MSG_ANIMEND = 7;
constexpr i32 SEQ_FIRSTEVENT = 6, SEQ_LASTEVENT = 14;

// ---- Checking and loading -------------------------------------------------------------------------

// Moves past a NUL-terminated name of at most maxLen characters; false (and failed) otherwise.
static bool SkipName(ByteReader* r, u32 maxLen, const char* tooLong) {
    u32 left = BR_Left(r);
    if (!r->ok) return false;
    const u8* p = r->base + r->pos;
    const void* nul = memchr(p, 0, left);
    if (!nul) return BR_Fail(r, "name runs past the end");
    u32 len = (u32)((const u8*)nul - p);
    if (len > maxLen) return BR_Fail(r, tooLong);
    r->pos += len + 1;
    return true;
}

static void ReadHeader(const u8* data, u32 size, i32 h[H_WORDS], bool* ok) {
    ByteReader r = BR_Reader(data, size);
    for (i32 i = 0; i < H_WORDS; i++) h[i] = BR_I32(&r);
    *ok = r.ok;
}

// A table's count and start: the count not negative nor more than the bytes left could hold.
static ByteReader Table(ByteReader* file, i32 offset, i32 count, u32 minRecord, const char* what) {
    ByteReader t = BR_Reader(file->base, file->size);
    if (count < 0 || offset < 0 || !BR_Seek(&t, (u32)offset) || (u64)(u32)count * minRecord > BR_Left(&t))
        BR_Fail(file, what);
    return t;
}

const char* SEQ_CheckFile(const u8* data, u32 size) {
    static char reason[80];
    i32 h[H_WORDS];
    bool ok;
    ReadHeader(data, size, h, &ok);
    if (!ok) return "shorter than its header";
    if (h[H_VERSION] != SEQ_VERSION) return "wrong version";
    ByteReader file = BR_Reader(data, size);
    i32 numSounds = h[H_SOUNDS + 1], numSprites = h[H_SPRITES + 1];
    i32 numAnims = h[H_ANIMS + 1], numFrames = h[H_FRAMES + 1];
    if (numSounds > SND_MAXSOUNDS) return "more sounds than the sound manager holds";
    ByteReader sounds = Table(&file, h[H_SOUNDS], numSounds, 4, "sound table past the end");
    ByteReader sprites = Table(&file, h[H_SPRITES], numSprites, 1, "sprite table past the end");
    ByteReader anims = Table(&file, h[H_ANIMS], numAnims, 5, "animation table past the end");
    ByteReader frames = Table(&file, h[H_FRAMES], numFrames, sizeof(SeqFrame), "frame table past the end");
    if (!file.ok) return file.why;

    for (i32 i = 0; i < numSounds && sounds.ok; i++) {
        SkipName(&sounds, SEQ_NAMESIZE, "sound name too long");
        BR_Skip(&sounds, 3);
        if (!sounds.ok) snprintf(reason, sizeof(reason), "sound %d: %s", i, sounds.why);
    }
    if (!sounds.ok) return reason;
    for (i32 i = 0; i < numSprites && sprites.ok; i++)
        if (!SkipName(&sprites, SEQ_NAMESIZE, "sprite name too long"))
            snprintf(reason, sizeof(reason), "sprite %d: %s", i, sprites.why);
    if (!sprites.ok) return reason;
    for (i32 i = 0; i < numAnims && anims.ok; i++) {
        SkipName(&anims, UINT32_MAX, "");   // any length: only looked up
        i32 first = BR_I32(&anims);
        if (anims.ok && (first < 0 || first >= numFrames)) BR_Fail(&anims, "first frame outside the frame table");
        if (!anims.ok) snprintf(reason, sizeof(reason), "animation %d: %s", i, anims.why);
    }
    if (!anims.ok) return reason;
    for (i32 i = 0; i < numFrames; i++) {
        i32 sprite = BR_I32(&frames);
        BR_Skip(&frames, 4);
        i32 sound = BR_I32(&frames), next = BR_I32(&frames);
        BR_Skip(&frames, 8);
        const char* fault = nullptr;
        if (sprite >= numSprites) fault = "sprite outside the sprite table";
        else if (sound >= numSounds) fault = "sound outside the sound table";
        else if (next < -1 || next >= numFrames) fault = "next outside the frame table";
        if (fault) {
            snprintf(reason, sizeof(reason), "frame %d: %s", i, fault);
            return reason;
        }
    }
    return frames.ok ? nullptr : "frame table past the end";
}

void SEQ_Unload() {
    if (seq_Anims) MM_Free(seq_Anims);
    if (seq_Sounds) MM_Free(seq_Sounds);
    if (seq_Visited) MM_Free(seq_Visited);
    if (seq_ResId >= 0) RES_Unlock(seq_ResId);
    seq_Anims = nullptr;
    seq_Sounds = nullptr;
    seq_Visited = nullptr;
    seq_Frames = nullptr;
    seq_Image = nullptr;
    seq_ResId = -1;
    seq_NumFrames = seq_NumAnims = seq_NumSounds = seq_NumSprites = 0;
    seq_Walk = 0;
    seq_Ready = false;
    seq_Resolved = false;
}

bool SEQ_ParseFile(u8* data, u32 size) {
    SEQ_Unload();
    seq_Ready = true;
    if (const char* why = SEQ_CheckFile(data, size)) {
        i32 h[H_WORDS];
        bool ok;
        ReadHeader(data, size, h, &ok);
        if (ok && h[H_VERSION] != SEQ_VERSION)
            CON_Printf("MisMatched Sequence file versions! (%d != %d)\n", h[H_VERSION], SEQ_VERSION);
        else
            CON_Printf("Bad sequence file (%s): no animations.\n", why);
        return false;
    }
    i32 h[H_WORDS];
    bool ok;
    ReadHeader(data, size, h, &ok);
    seq_Image = data;
    seq_NumSounds = h[H_SOUNDS + 1];
    seq_NumSprites = h[H_SPRITES + 1];
    seq_SpriteNames = (u32)h[H_SPRITES];
    seq_NumAnims = h[H_ANIMS + 1];
    seq_NumFrames = h[H_FRAMES + 1];
    seq_Frames = (SeqFrame*)(data + h[H_FRAMES]);
    // Blocks of at least one record, so that an empty table is still a live block.
    seq_Sounds = (SeqSound*)MM_Malloc((u32)(seq_NumSounds ? seq_NumSounds : 1) * sizeof(SeqSound), "soundHdr");
    seq_Anims = (SeqAnim*)MM_Malloc((u32)(seq_NumAnims ? seq_NumAnims : 1) * sizeof(SeqAnim), "animHdr");
    seq_Visited = (u32*)MM_Malloc((u32)(seq_NumFrames ? seq_NumFrames : 1) * sizeof(u32), "seqWalk");
    memset(seq_Visited, 0, (u32)(seq_NumFrames ? seq_NumFrames : 1) * sizeof(u32));

    // The check above has walked every record, so these reads stay inside the file.
    u32 pos = (u32)h[H_SOUNDS];
    for (i32 i = 0; i < seq_NumSounds; i++) {
        SeqSound& s = seq_Sounds[i];
        s.name = pos;
        pos += (u32)strlen((const char*)data + pos) + 1;
        s.priority = data[pos];
        s.instances = data[pos + 1];
        s.flags = data[pos + 2];
        s.pad = 0;
        pos += 3;
    }
    pos = (u32)h[H_ANIMS];
    for (i32 i = 0; i < seq_NumAnims; i++) {
        seq_Anims[i].name = pos;
        pos += (u32)strlen((const char*)data + pos) + 1;
        memcpy(&seq_Anims[i].firstFrame, data + pos, 4);
        pos += 4;
    }
    // A duration that is no time (NaN, infinite, negative) would stop or pin an actor, and its times
    // could not be saved: such a frame lasts no time, stepped once a game frame.
    i32 badDurations = 0, firstBad = -1;
    for (i32 i = 0; i < seq_NumFrames; i++) {
        SeqFrame& f = seq_Frames[i];
        if (f.event < SEQ_FIRSTEVENT || f.event > SEQ_LASTEVENT) f.event = 0;
        if (!std::isfinite(f.duration) || f.duration < 0) {
            if (!badDurations++) firstBad = i;
            f.duration = 0;
        }
    }
    if (badDurations)
        CON_Printf("Sequence file: %d frames (the first %d) have a duration below zero or no number; 0 is used\n",
                   badDurations, firstBad);
    return true;
}

// The sprite numbers become resource ids and every sound is handed to the sound manager.
static void Resolve() {
    char path[RES_NAMESIZE + 16];
    for (i32 i = 0; i < seq_NumSounds; i++) {
        const SeqSound& s = seq_Sounds[i];
        snprintf(path, sizeof(path), "sounds\\%s.wav", SEQ_SoundName(i));
        ResId id = RES_GetId(path);
        i32 size = RES_GetSize(id);
        SND_Register(RES_GetData(id), size, i, id, s.priority, s.instances, s.flags, SEQ_SoundName(i));
    }
    i32* sprites = (i32*)MM_Malloc((u32)(seq_NumSprites ? seq_NumSprites : 1) * sizeof(i32), "sfdHdr");
    u32 pos = seq_SpriteNames;
    for (i32 i = 0; i < seq_NumSprites; i++) {
        const char* name = (const char*)seq_Image + pos;
        snprintf(path, sizeof(path), "sprites\\%s.sfd", name);
        sprites[i] = RES_GetId(path);
        pos += (u32)strlen(name) + 1;
    }
    char def[] = "default.sfd";
    ResId defaultSprite = RES_GetId(def);
    for (i32 i = 0; i < seq_NumFrames; i++) {
        SeqFrame& f = seq_Frames[i];
        f.sprite = f.sprite < 0 ? defaultSprite : sprites[f.sprite];
    }
    MM_Free(sprites);
    seq_Resolved = true;
}

bool SEQ_Load(const char* name) {
    SEQ_Unload();
    void* data = nullptr;
    ResId id = RES_LockGameData(name, &data);
    if (!SEQ_ParseFile((u8*)data, (u32)RES_GetSize(id))) {
        RES_Unlock(id);
        return false;
    }
    seq_ResId = id;
    Resolve();
    return true;
}

void SEQ_Init() { SEQ_Load("anims.seq"); }

// ---- Queries --------------------------------------------------------------------------------------

bool SEQ_ValidFrame(i32 frame) { return frame >= 0 && frame < seq_NumFrames; }
bool SEQ_ValidAnim(i32 anim) { return anim >= 0 && anim < seq_NumAnims; }

const char* SEQ_AnimName(i32 anim) {
    return SEQ_ValidAnim(anim) ? (const char*)seq_Image + seq_Anims[anim].name : "";
}

const char* SEQ_SoundName(i32 sound) {
    return sound >= 0 && sound < seq_NumSounds ? (const char*)seq_Image + seq_Sounds[sound].name : "";
}

i32 SEQ_AnimFirstFrame(i32 anim) { return SEQ_ValidAnim(anim) ? seq_Anims[anim].firstFrame : -1; }
f32 SEQ_FrameDuration(i32 frame) { return SEQ_ValidFrame(frame) ? seq_Frames[frame].duration : 0.0f; }

i32 SEQ_NextFrame(i32 frame) {
    if (!SEQ_ValidFrame(frame)) return -1;
    i32 next = seq_Frames[frame].next;
    return next == -1 ? frame : next;
}

bool SEQ_FrameReachable(i32 from, i32 to) {
    if (!SEQ_ValidFrame(from)) return false;
    if (to == from) return true;
    i32 n = seq_Frames[from].next;
    if (n == -1 || n == from) return false;
    // The end of the chain is not the frame looked for, however far along it lies.
    for (i32 step = 0; step < 50; step++) {
        if (n == to) return true;
        if (n == from) return false;
        n = seq_Frames[n].next;
        if (n == -1) return false;
    }
    return false;
}

void SEQ_FrameSprite(i32 animFrame, i32* resource, i32* spriteFrame) {
    if (!SEQ_ValidFrame(animFrame) || !seq_Resolved) {
        *resource = -1;
        *spriteFrame = 0;
        return;
    }
    *resource = seq_Frames[animFrame].sprite;
    *spriteFrame = seq_Frames[animFrame].frame;
}

const Pic* SEQ_FramePicture(i32 animFrame) {
    if (!SEQ_ValidFrame(animFrame) || !seq_Resolved) return nullptr;
    const SeqFrame& f = seq_Frames[animFrame];
    return DR_PIC(RES_GetData(f.sprite), f.frame);
}

i32 SEQ_FindAnim(const char* name) {
    for (i32 i = 0; i < seq_NumAnims; i++)
        if (!strcasecmp(SEQ_AnimName(i), name)) return i;
    return -1;
}

i32 SEQ_SoundIndex(const char* name) {
    if (!seq_Ready) {
        LOG_LIMITED(SYS_Printf, "Too Late!\n");
        return 0;
    }
    for (i32 i = 0; i < seq_NumSounds; i++)
        if (!strcasecmp(SEQ_SoundName(i), name)) return i;
    LOG_LIMITED(SYS_Printf, "SEQ_SoundIndex: no sound \"%s\" in the sequence file, sound 0 plays\n", name);
    return 0;
}

// ---- Stepping -------------------------------------------------------------------------------------

static Actor* ActorAt(i32 index, const char* fn) {
    if (a_ActorPool && index >= 0 && index < MAX_ACTORS) return &a_ActorPool[index];
    LOG_LIMITED(SYS_Printf, "%s: no actor %d\n", fn, index);
    return nullptr;
}

// The end time of a frame entered at start; -1 (stopped) when its duration or the actor's rate
// would make the animation run backwards or never end.
static f32 FrameEnd(f32 start, f32 duration, f32 rate) {
    if (!(rate > 0) || !(duration >= 0)) return -1;
    return start + duration / rate;
}

static void Start(Actor* a, i32 anim) {
    // The draw changes nothing here; it keeps every later random value where it has always been.
    M_Random();
    if (anim != a->anim) {
        a->prevAnim = a->anim;
        a->anim = anim;
    }
    a->STATE = seq_Anims[anim].firstFrame;
    a->nextFrameTime = FrameEnd(host_GameTime, seq_Frames[a->STATE].duration, a->animRate);
}

void SEQ_SetState(i32 actor, i32 anim) {
    Actor* a = ActorAt(actor, "SEQ_SetState");
    if (!a) return;
    if (a->FLAGS & AF_POLYOBJ) SYS_Error("SEQ_SetState:  Invalid on polyobj\n");
    if (!SEQ_ValidAnim(anim)) {
        LOG_LIMITED(SYS_Printf, "SEQ_SetState: no animation %d for actor %d\n", anim, actor);
        return;
    }
    Start(a, anim);
}

void SEQ_SetNextState(i32 actor, i32 anim) {
    Actor* a = ActorAt(actor, "SEQ_SetNextState");
    if (!a) return;
    if (a->FLAGS & AF_POLYOBJ) SYS_Error("SEQ_SetNextState:  Invalid on polyobj\n");
    if (anim == a->anim) return;
    if (!SEQ_ValidAnim(anim)) {
        LOG_LIMITED(SYS_Printf, "SEQ_SetNextState: no animation %d for actor %d\n", anim, actor);
        return;
    }
    Start(a, anim);
}

void SEQ_ChangeAnimKeepOffset(i32 actor, i32 anim) {
    Actor* a = ActorAt(actor, "SEQ_ChangeAnimKeepOffset");
    if (!a || anim == a->anim) return;
    if (!SEQ_ValidAnim(anim) || (a->FLAGS & AF_POLYOBJ)) {
        LOG_LIMITED(SYS_Printf, "SEQ_ChangeAnimKeepOffset: no animation %d for actor %d\n", anim, actor);
        return;
    }
    // A frame or animation the scripts wrote that is not in the tables counts as offset 0.
    i32 offset = SEQ_ValidAnim(a->anim) && SEQ_ValidFrame(a->STATE) ? a->STATE - seq_Anims[a->anim].firstFrame : 0;
    i32 first = seq_Anims[anim].firstFrame, f = first;
    for (i32 i = 0; i < offset; i++) {
        f = seq_Frames[f].next;
        if (f == -1) f = first;
    }
    a->prevAnim = a->anim;
    a->anim = anim;
    a->STATE = f;
}

static void ApplyFlags(Actor& a, u16 flags) {
    if (flags & SEQ_SETTRANS) a.FLAGS |= AF_TRANS150;
    if (flags & SEQ_CLEARTRANS) a.FLAGS &= ~AF_TRANS150;
    if (flags & SEQ_SETFLICKER) a.FLAGS |= AF_FLICKER;
    if (flags & SEQ_CLEARFLICKER) a.FLAGS &= ~AF_FLICKER;
    if (flags & SEQ_SETTRANS2) a.FLAGS |= AF_TRANS150;
    if (flags & SEQ_CLEARTRANS2) a.FLAGS &= ~AF_TRANS150;
}

constexpr i32 SEQ_MAXCATCHUP = 256;   // frames one actor may step in one game frame

static void Post(Actor& a, i32 message, i32 p1, i32 offset) {
    PC_PostMessage(&a, message, (f32)p1, (f32)offset, -1.0f, -1.0f);
}

void SEQ_Advance(Actor& a) {
    // A polyobject's STATE names its polyobject, not a frame.
    if ((a.FLAGS & (AF_INUSE | AF_POLYOBJ)) != AF_INUSE) return;
    if (!(a.nextFrameTime > 0) || !(a.nextFrameTime < host_GameTime)) return;
    if (!SEQ_ValidFrame(a.STATE) || !SEQ_ValidAnim(a.anim) || !(a.animRate > 0)) {
        LOG_LIMITED(SYS_Printf, "SEQ_Advance: actor %d stopped (frame %d, animation %d, rate %g)\n", A_ActorIndex(&a),
                    a.STATE, a.anim, (double)a.animRate);
        a.nextFrameTime = -1;
        return;
    }
    const i32 first = seq_Anims[a.anim].firstFrame;
    // Catching up is bounded per game frame: a chain of tiny durations far behind the game time would
    // otherwise step (and post) millions of times in one call; what is left goes on next frame.
    for (i32 steps = 0; steps < SEQ_MAXCATCHUP; steps++) {
        const SeqFrame& f = seq_Frames[a.STATE];
        const i32 offset = a.STATE - first;
        if (f.event != 0) Post(a, f.event, a.anim, offset);
        if (f.sound >= 0) Post(a, SEQ_MSG_SOUND, f.sound, offset);
        if (f.next == -1) {
            Post(a, SEQ_MSG_ANIMEND, a.anim, offset);
            a.nextFrameTime = -1;
            return;
        }
        a.STATE = f.next;
        ApplyFlags(a, seq_Frames[a.STATE].flags);
        if (f.duration == 0) return;
        const f32 duration = seq_Frames[a.STATE].duration;
        const f32 end = FrameEnd(a.nextFrameTime, duration, a.animRate);
        if (end < 0) {
            LOG_LIMITED(SYS_Printf, "SEQ_Advance: frame %d has a negative duration; actor %d stopped\n", a.STATE,
                        A_ActorIndex(&a));
            a.nextFrameTime = -1;
            return;
        }
        // A frame too short to move the end time on is stepped once per game frame, like a
        // zero-duration one, so that catching up always ends.
        const bool progressed = duration == 0 || end > a.nextFrameTime;
        a.nextFrameTime = end;
        if (!progressed || !(a.nextFrameTime < host_GameTime)) return;
    }
}

void SEQ_AdvanceEffect(ClientActor& c, f32 frameTime) {
    // The frame came from the server: one outside the table is not stepped.
    if ((c.flags & AF_POLYOBJ) || !SEQ_ValidFrame(c.state)) return;
    const SeqFrame& f = seq_Frames[c.state];
    if (!(c.stateTime > f.duration)) {
        c.stateTime += frameTime;
    } else if (f.next != -1 && f.duration != 0) {
        c.state = f.next;
        c.stateTime = 0;
    }
}

f32 SEQ_TimeLeft(const Actor& a) {
    f32 t = a.nextFrameTime - host_GameTime;
    if (!(t > 0)) t = 0;
    if (!SEQ_ValidFrame(a.STATE) || !(a.animRate > 0)) return t;
    if (++seq_Walk == 0) {
        memset(seq_Visited, 0, (u32)seq_NumFrames * sizeof(u32));
        seq_Walk = 1;
    }
    i32 f = a.STATE;
    seq_Visited[f] = seq_Walk;
    for (;;) {
        i32 n = seq_Frames[f].next;
        if (n == -1 || seq_Visited[n] == seq_Walk) return t;
        seq_Visited[n] = seq_Walk;
        t += seq_Frames[n].duration / a.animRate;
        f = n;
    }
}
