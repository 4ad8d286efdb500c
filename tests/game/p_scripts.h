// Scripts for the players, cameras and frame pass tests: each service leaves what it saw in a
// global that the test reads back.
#pragma once
#include <bit>
#include "script/pc.h"

namespace cinder {

// Indexes into pc_Globals, one for each .global line of kPlayerScripts in the same order, so
// spawnOwner, the sixth declared, is read at G_SPAWNOWNER = 5. A global added, removed or moved in
// the script needs the same change here, or tests read a neighbour's value.
enum PlayerGlobal {
    G_THINKS, G_IMPULSE, G_FORWARD, G_FLAGS, G_SPAWNS, G_SPAWNOWNER, G_LEAVES, G_CAMRUNS, G_CAMFLAGS, G_CAMLOOK,
    G_CAMBUTTONS, G_DROPTARGET, G_COUNT
};

// Here dropTarget runs the other way: the camera service reads it, and a nonzero value makes it
// set TARGET to -1.
inline const char* const kPlayerScripts = R"(
.natural p_CmdImpulse F
.natural p_CmdForward F
.natural p_CmdFlags F
.natural AMsgParm1 F
.natural AMsgParm2 F
.natural AMsgParm3 F
.natural AMsgParm4 F
.global thinks
.global impulse
.global forward
.global flags
.global spawns
.global spawnOwner
.global leaves
.global camRuns
.global camFlags
.global camLook
.global camButtons
.global dropTarget

.service player_spawn 0
    INCG spawns
    EXSI owner
    DPGI spawnOwner
    END

.service player_leave 0
    INCG leaves
    END

.service PlayerThink 0
    INCG thinks
    EXNF p_CmdImpulse
    DPGF impulse
    EXNF p_CmdForward
    DPGF forward
    EXNF p_CmdFlags
    DPGF flags
    END

.service Camera 0
    EXSI FLAGS
    PSHID 0x40000000
    BOR
    DPSI FLAGS
    END

; Keeps the words it was given and moves the camera one unit out per run.
.service CameraUpdatePositionHexmoor 0
    INCG camRuns
    EXNF AMsgParm1
    DPGF camFlags
    EXNF AMsgParm2
    DPGF camLook
    EXNF AMsgParm3
    DPGF camButtons
    PUSHF 1.0
    ALTNA AMsgParm4
    EXGI dropTarget
    JZ keep
    PSHIB -1
    DPSI TARGET
keep:
    END
)";

// Returns the raw word, which suits the INCG counters; a signed value such as spawnOwner needs a
// cast to i32.
inline u32 G(PlayerGlobal g) { return pc_Globals[g]; }
// For globals stored with DPGF: the word holds float bits, so 7.0 would read as 1088421888 through
// G.
inline f32 GF(PlayerGlobal g) { return std::bit_cast<f32>(pc_Globals[g]); }

}  // namespace cinder
