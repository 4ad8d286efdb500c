// The sound manager: sound definitions by sound id and 32 playing channels. Channel 0 takes the
// sounds without an actor; channels 1..31 those of actors, attenuated and panned from the view and
// moved with their actor ten times per second of game time.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "audio/sound.h"
#include "client/client.h"
#include "core/common.h"
#include "core/log_limit.h"
#include "core/mathlib.h"
#include "game/game.h"
#include "host/host.h"
#include "host/sys.h"
#include "render/render.h"

SoundDef snd_Defs[SND_MAXSOUNDS];
SoundChannel snd_Channels[SND_MAXCHANNELS];
f32 snd_NextUpdate = 0;
ConVar snd_active, snd_pow, snd_lap;
const SampleLayer* snd_Samples = &ds_SampleLayer;

static const char* const SND_DASHES = "---------------------------------\n";
static constexpr u8 SNDF_LOOP = 1;              // flags bit 0: the looping class
static constexpr f32 SND_FARTHEST = 8000.0f;    // attenuation beyond which a sound is not heard
static constexpr i32 SND_SILENT = -10000;       // the volume of a sound beyond that
static constexpr f32 SND_PANRADIUS = 48.0f;     // nearer than this in the plane, a sound is centred

static bool ValidSound(i32 sound) { return sound >= 0 && sound < SND_MAXSOUNDS; }
static i32 LoopClass(i32 sound) { return snd_Defs[sound].flags & SNDF_LOOP; }

static void FreeChannel(SoundChannel* c) {
    c->sound = -1;
    c->actor = -1;
}

static void StopAndFree(SoundChannel* c) {
    snd_Samples->stopInstance(c->sound, c->instance);
    FreeChannel(c);
}

// Volume from the sum of the axis distances to the view, pan from the direction in the plane.
static void SND_SpatializeChannel(i32 ch) {
    SoundChannel* c = &snd_Channels[ch];
    const f32* p = c->position;
    f32 d = fabsf(rv_ViewOrigin[0] - p[0]) + fabsf(rv_ViewOrigin[1] - p[1]) + fabsf(rv_ViewOrigin[2] - p[2]);
    f32 volume = -powf(d, snd_pow.value) * (0.5f + 0.1f * snd_Defs[c->sound].priority);
    c->volume = volume >= -SND_FARTHEST ? FloatToInt32(volume) : SND_SILENT;   // a position of NaN is silent too
    snd_Samples->setVolume(c->sound, c->instance, c->volume);

    f32 dx = p[0] - rv_ViewOrigin[0], dy = p[1] - rv_ViewOrigin[1];
    i32 pan = 0;
    if (dx * dx + dy * dy >= SND_PANRADIUS * SND_PANRADIUS) pan = FloatToInt32(1000.0f * cosf(atan2f(dy, dx) - rv_ViewYaw));
    snd_Samples->setPan(c->sound, c->instance, pan);
}

// A free actor channel, or one taken from a less important sound; -1 when none can be had.
static i32 SND_AllocChannel(i32 sound) {
    for (i32 ch = 1; ch < SND_MAXCHANNELS; ch++)
        if (snd_Channels[ch].sound == -1) return ch;
    i32 victim = SND_MAXCHANNELS - 1;
    for (i32 ch = 1; ch < SND_MAXCHANNELS; ch++)
        if (snd_Defs[snd_Channels[ch].sound].priority == SND_STEALPRIORITY) {
            victim = ch;
            break;
        }
    SoundChannel* v = &snd_Channels[victim];
    if (snd_Defs[v->sound].priority <= snd_Defs[sound].priority) return -1;
    StopAndFree(v);
    return victim;
}

void SND_Start(i32 actor, i32 sound, const f32* position) {
    if (snd_active.value == 0) return;
    if (sound <= -SND_MAXSOUNDS || sound >= SND_MAXSOUNDS) return;
    if (actor < -1 || actor >= SND_MAXACTOR) {
        LOG_LIMITED(SYS_Printf, "SND: sound %d for actor %d out of range\n", sound, actor);
        return;
    }
    i32 loop = LoopClass(sound < 0 ? -sound : sound);

    if (actor >= 0 && cl_Active && cl_Actors) {
        ClientActor* ca = &cl_Actors[actor];
        if (position) {
            CL_SmoothToPosition(actor, position);
            ca->flags |= AF_INUSE;
        }
        if (sound < 0) {
            sound = -sound;   // a restart: the sound stops on this actor's channels first
            for (SoundChannel& c : snd_Channels)
                if (c.actor == actor && c.sound == sound) StopAndFree(&c);
        } else {
            for (const SoundChannel& c : snd_Channels)
                if (c.actor == actor && c.sound == sound) return;
        }
        i32 keep = ca->flags & AF_PLAYER ? 5 : 1, held = 0;
        for (SoundChannel& c : snd_Channels)
            if (c.actor == actor && ValidSound(c.sound) && LoopClass(c.sound) == loop && ++held > keep) StopAndFree(&c);
    }
    if (sound < 0) return;

    i32 ch = 0;
    if (actor >= 0) {
        if ((ch = SND_AllocChannel(sound)) < 0) return;
    } else {
        loop = 0;
    }
    SoundChannel* c = &snd_Channels[ch];
    c->instance = snd_Samples->play(sound, loop);
    if (c->instance == -1) return;
    c->sound = sound;
    c->actor = actor;
    if (position) {
        VectorCopy(c->position, position);
        SND_SpatializeChannel(ch);
    } else {
        // The copy may still carry the pan of an earlier positional play.
        c->actor = -1;
        snd_Samples->setVolume(sound, c->instance, 0);
        snd_Samples->setPan(sound, c->instance, 0);
    }
}

void SND_StopActorSound(i32 actor, i32 sound) {
    if (actor < 0) return;
    for (SoundChannel& c : snd_Channels)
        if (c.actor == actor && c.sound != -1 && (sound == -1 || c.sound == sound)) StopAndFree(&c);
}

void SND_StopAll() {
    for (SoundChannel& c : snd_Channels) {
        if (c.sound == -1) continue;
        if (snd_Samples->getStatus(c.sound, c.instance)) snd_Samples->stopInstance(c.sound, c.instance);
        FreeChannel(&c);
    }
}

void SND_PauseAll(i32 play) {
    for (SoundChannel& c : snd_Channels) {
        if (c.sound == -1 || c.actor == -1) continue;
        if (!play) snd_Samples->pauseInstance(c.sound, c.instance);
        else if (snd_active.value != 0) snd_Samples->resumeInstance(c.sound, c.instance, LoopClass(c.sound));
    }
}

void SND_Update() {
    if (snd_active.value == 0 || host_GameTime < snd_NextUpdate) return;
    snd_NextUpdate = host_GameTime + 0.1f;
    for (i32 ch = 0; ch < SND_MAXCHANNELS; ch++) {
        SoundChannel* c = &snd_Channels[ch];
        if (c->sound == -1) continue;
        if (!snd_Samples->getStatus(c->sound, c->instance)) {
            FreeChannel(c);
            continue;
        }
        if (c->actor < 0 || c->actor >= SND_MAXACTOR || !cl_Actors) continue;
        const ClientActor* ca = &cl_Actors[c->actor];
        if (!(ca->flags & AF_INUSE)) continue;
        VectorCopy(c->position, ca->origin);
        SND_SpatializeChannel(ch);
    }
}

void SND_ResetUpdateTimer() { snd_NextUpdate = host_GameTime; }

i32 SND_Audible(i32 sound, const f32* a, const f32* b) {
    if (!ValidSound(sound)) return 0;
    const SoundDef& d = snd_Defs[sound];
    if (LoopClass(sound) && d.priority != SND_STEALPRIORITY) return 1;
    f32 sum = fabsf(a[0] - b[0]) + fabsf(a[1] - b[1]) + fabsf(a[2] - b[2]);
    return powf(sum, snd_pow.value) <= SND_FARTHEST ? 1 : 0;
}

void SND_Register(const void* image, i32 size, i32 id, ResId resource, i32 priority, i32 instances, i32 flags,
                  const char* name) {
    if (!ValidSound(id)) {
        SYS_Printf("SND_Register: sound id %d out of range (%s)\n", id, name ? name : "");
        return;
    }
    SoundDef* d = &snd_Defs[id];
    COM_StrCopy(d->name, name ? name : "", sizeof(d->name));
    d->priority = (u8)priority;
    d->instances = (u8)instances;
    d->resource = resource;
    d->registered = 1;
    d->flags = (u8)flags;
    // A sequence file asking for more copies than a slot holds is refused here, not fatally below.
    if (instances < 0 || instances > DS_MAXCOPIES) {
        SYS_Printf("SND_Register: %s (#%d) asks for %d copies\n", d->name, id, instances);
        SYS_Printf("SND_Register: error loading %s (#%d)\n", d->name, id);
        return;
    }
    if (!snd_Samples->loadSound(id, image, size, instances)) {
        // The sample layer logs why; the player sees which file it was, unless there is no sound at all
        // (-nosound), when every registration fails alike.
        SYS_Printf("SND_Register: error loading %s (#%d)\n", d->name, id);
        if (snd_Samples->ready()) CON_Printf("SND_Register: error loading %s (#%d)\n", d->name, id);
    }
}

static void SND_ActiveChanged(ConVar* var) { SND_PauseAll(FloatToInt32(var->value)); }

static void SND_PlayCmd(i32 argc, char** argv) {
    if (!snd_Samples->ready()) return;
    if (argc < 2) {
        CON_Printf("usage:  SNDPLAY <soundId>\n");
        return;
    }
    SND_Start(-1, atoi(argv[1]), nullptr);
}

static void SND_StopCmd(i32 argc, char** argv) {
    if (!snd_Samples->ready()) return;
    if (argc < 2) {
        CON_Printf("usage:  SNDSTOP <slot>\n");
        return;
    }
    snd_Samples->stopInstance(atoi(argv[1]), 0);
}

static void SND_ListCmd(i32, char**) {
    if (!snd_Samples->ready()) return;
    CON_Printf("%s", SND_DASHES);
    for (i32 i = 0; i < SND_MAXSOUNDS; i++)
        if (snd_Defs[i].registered) CON_Printf("[%02d] %s\n", i, snd_Defs[i].name);
    CON_Printf("%s", SND_DASHES);
}

static void SND_ChannelListCmd(i32, char**) {
    for (i32 ch = 0; ch < SND_MAXCHANNELS; ch++) {
        const SoundChannel& c = snd_Channels[ch];
        if (ValidSound(c.sound)) CON_Printf("[%02d] %d %s at %i\n", ch, c.actor, snd_Defs[c.sound].name, c.volume);
    }
    CON_Printf("%s", SND_DASHES);
}

void SND_Init() {
    memset(snd_Defs, 0, sizeof(snd_Defs));
    CON_AddCommand("snd_play", SND_PlayCmd, CMD_FRAME);
    CON_AddCommand("snd_stop", SND_StopCmd, CMD_FRAME);
    CON_AddCommand("snd_list", SND_ListCmd, CMD_FRAME);
    CON_AddCommand("snd_clist", SND_ChannelListCmd, CMD_FRAME);
    CON_AddVariable(&snd_active, "snd_active", 1, CVAR_SAVE);
    CON_SetVariableCallback(&snd_active, SND_ActiveChanged);
    CON_AddVariable(&snd_pow, "snd_pow", 1.04f, CVAR_NOSAVE);
    CON_AddVariable(&snd_lap, "snd_lap", 1, CVAR_NOSAVE);   // read nowhere
    for (SoundChannel& c : snd_Channels) {
        c = SoundChannel{};
        c.actor = -1;
        c.sound = -1;
        c.instance = -1;
    }
    snd_NextUpdate = host_GameTime;
}

void SND_PostInit() {}
void SND_Shutdown() {}
