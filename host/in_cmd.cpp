// The player command: the client builds it from the action words and the mouse and joystick axes,
// the server turns it into the command fields of the player's slot. Also the single commands and
// the inventory commands, which travel as IMPULSE messages.
#include <cmath>
#include <cstdlib>
#include "client/cl_stat.h"
#include "client/client.h"
#include "core/console.h"
#include "core/log_limit.h"
#include "core/mathlib.h"
#include "game/game.h"
#include "host/input.h"
#include "host/sys.h"
#include "net/net.h"
#include "script/pc.h"
#include "server/server.h"

ConVar in_ForwardSpeed, in_SideSpeed, in_TurnSpeed, in_VerticalSpeed, in_SpeedModifier, in_AimSpeed, in_FlipMouseX,
    in_FlipMouseY, in_FlipJoyX, in_FlipJoyY, in_MouseSensitivityX, in_MouseSensitivityY, in_JoySensitivityX,
    in_JoySensitivityY, in_JoyStrafe;
void (*in_PostMessage)(Actor* target, i32 message, f32 p1, f32 p2, f32 p3, f32 p4) = PC_PostMessage;

static constexpr f32 IN_DEGTORAD = 0.017453292f;
// Above this joystick deflection the direction mode moves; at or above the second it runs.
static constexpr f64 IN_JOYMOVE = 2000;
static constexpr f64 IN_JOYRUN = 16384;

static bool Held(i32 word) { return (in_Buttons[word] & BS_HELD) != 0; }

// ---- Client side -------------------------------------------------------------------------------

// A sensitivity out of its range (a script may store anything) would scale past what the server takes.
static f64 Sensitivity(const ConVar& v) {
    f64 s = v.value;
    if (!(s >= 0)) return 0;
    return s > 1 ? 1 : s;
}

// Maps t in 0..1 onto -32768..32768, scaled by the sensitivity and by 4.
static i32 ScaleAxis(f64 t, const ConVar& sensitivity) {
    if (t < 0) t = 0;
    if (t > 1) t = 1;
    return FloatToInt32((t * 65536 - 32768) * Sensitivity(sensitivity) * 4);
}

void IN_BuildCommand(u32* buttons, u8* spare, f32* angle, i32* mouseX, i32* mouseY, i32* joyX, i32* joyY) {
    static const struct {
        u8 word;
        u32 bit;
    } plain[] = {
        {BT_FORWARD, UC_FORWARD}, {BT_BACKWARD, UC_BACKWARD}, {BT_STRAFELEFT, UC_STRAFELEFT},
        {BT_STRAFERIGHT, UC_STRAFERIGHT}, {BT_UP, UC_UP}, {BT_DOWN, UC_DOWN}, {BT_JUMP, UC_JUMP},
        {BT_PITCHPOS, UC_PITCHPOS}, {BT_PITCHNEG, UC_PITCHNEG}, {BT_YAWPOS, UC_YAWPOS}, {BT_YAWNEG, UC_YAWNEG},
        {BT_STATBAR, UC_STATBAR}, {BT_ATTACK2, UC_ATTACK2}, {BT_6DOF, UC_6DOF},
    };
    // One frame per press: the camera words are cleared outright, the actions released.
    static const struct {
        u8 word;
        u32 bit;
    } camera[] = {{BT_RAISECAMERA, UC_RAISECAMERA}, {BT_MIDCAMERA, UC_MIDCAMERA}, {BT_LOWERCAMERA, UC_LOWERCAMERA}},
      oneShot[] = {{BT_USE, UC_USE}, {BT_SUICIDE, UC_SUICIDE}, {BT_AIMUP, UC_AIMUP}, {BT_AIMDOWN, UC_AIMDOWN},
                   {BT_AIMCENTER, UC_AIMCENTER}};

    u32 m = 0;
    for (const auto& p : plain)
        if (Held(p.word)) m |= p.bit;
    bool strafe = Held(BT_STRAFE);
    if (Held(BT_TURNLEFT)) m |= strafe ? UC_STRAFELEFT : UC_TURNLEFT;
    if (Held(BT_TURNRIGHT)) m |= strafe ? UC_STRAFERIGHT : UC_TURNRIGHT;
    if (Held(BT_ATTACK)) m |= UC_ATTACK;
    else if (in_Buttons[BT_ATTACK] & BS_RELEASED) m |= UC_ATTACKRELEASED;
    if (Held(BT_SPEED) != Held(BT_SPEEDTOGGLE)) m |= UC_RUN;
    for (const auto& c : camera)
        if (Held(c.word)) {
            m |= c.bit;
            in_Buttons[c.word] = 0;
        }
    for (const auto& a : oneShot)
        if (Held(a.word)) {
            m |= a.bit;
            IN_ReleaseButton(a.word);
        }
    bool mouseLook = Held(BT_LOOK) || Held(BT_LOOKTOGGLE);
    if (mouseLook) m |= UC_MOUSELOOK;

    if (cv_Mouse.value != 0 && in_Enabled) {
        i32 x = in_MouseX, y = in_MouseY;
        if (in_FlipMouseX.value != 0) x = -x;
        if (in_FlipMouseY.value != 0) y = -y;
        *mouseX = ScaleAxis(((f64)x + 100) * 0.005, in_MouseSensitivityX);
        *mouseY = ScaleAxis(((f64)y + 100) * 0.005, in_MouseSensitivityY);
        in_MouseX = in_MouseY = 0;
    }

    if (cv_Joystick.value != 0 && in_Enabled) {
        i32 x = in_JoyX, y = in_JoyY;
        if (in_FlipJoyX.value == 0) x = -x;
        if (in_FlipJoyY.value != 0) y = -y;
        if (!mouseLook) {
            // Direction mode: the stick points the way to go; the next joystick read replaces the values.
            f64 dx = -(f64)x, dy = (f64)y;
            if (dx == 0 && dy == 0) {
                *angle = 0;
            } else {
                f64 len = std::sqrt(dx * dx + dy * dy);
                if (len <= IN_JOYMOVE) {
                    *angle = 0;
                } else {
                    f32 a = (f32)std::atan2(dy, dx);
                    *angle = a == 0 ? M_2PI_F : a;   // 0 means no direction
                    m |= UC_FORWARD;
                    if (len >= IN_JOYRUN) m |= UC_RUN;
                }
            }
            *joyX = *joyY = 0;
        } else {
            if (in_JoyStrafe.value != 0) {
                m |= UC_JOYSTRAFE;
                x = -x;
            }
            *joyX = ScaleAxis(((f64)x + 32768) / 65536, in_JoySensitivityX);
            *joyY = ScaleAxis(((f64)y + 32768) / 65536, in_JoySensitivityY);
            in_JoyX = in_JoyY = 0;
        }
    }

    for (i32 w = 0; w < BT_NUMWORDS; w++)
        if (w != BT_SPEEDTOGGLE && w != BT_LOOKTOGGLE) in_Buttons[w] &= ~(BS_RELEASED | BS_PRESSED);
    *buttons = m;
    *spare = 0;
}

// ---- Server side -------------------------------------------------------------------------------

static i32 ClampAxis(i32 v) { return v < -IN_MAXAXIS ? -IN_MAXAXIS : v > IN_MAXAXIS ? IN_MAXAXIS : v; }

// A direction angle comes from atan2 (-pi .. pi) or is 2 pi; anything else did not come from a client.
static f32 CheckAngle(f32 a) {
    if (!std::isfinite(a)) return 0;
    if (a < -M_PI_F) return -M_PI_F;
    return a > M_2PI_F ? M_2PI_F : a;
}

static f32 Finite(f32 v) { return std::isfinite(v) ? v : 0; }

void IN_ApplyCommand(PlayerSlot* slot, u32 buttons, u8, i32 mouseX, i32 mouseY, i32 joyX, i32 joyY) {
    // What arrived in the datagram is held to what a client can build.
    slot->p_CmdPlayerAngle = CheckAngle(slot->p_CmdPlayerAngle);
    slot->cmdForward = slot->cmdSideways = slot->cmdVertical = slot->cmdNorth = slot->cmdEast = 0;
    slot->cmdYawDelta = slot->cmdPitchDelta = slot->cmdAngleDelta = 0;
    slot->cmdFlags = 0;
    if (sv_Info.levelState == 2) {
        slot->rawButtons = 0;
        return;
    }
    if (sv_Info.levelState == 4) {
        if ((buttons & UC_USE) && host_RealTime > sv_Info.scoresShownTime + 2) SV_SendShowScores(0);
        slot->rawButtons = 0;
        return;
    }
    slot->rawButtons = buttons;
    Actor* actor = slot->actor;
    Actor* camera = slot->camera;
    if (!actor || !camera) return;

    mouseX = ClampAxis(mouseX);
    mouseY = ClampAxis(mouseY);
    joyX = ClampAxis(joyX);
    joyY = ClampAxis(joyY);

    const f32 S = in_ForwardSpeed.value + actor->speedBonus;
    const f32 turn = in_TurnSpeed.value * host_FrameTime * IN_DEGTORAD;
    f32 forward = 0, sideways = 0, vertical = 0, angleDelta = 0, yaw = 0, pitch = 0;

    if (buttons & UC_FORWARD) forward += S;
    if (buttons & UC_BACKWARD) forward -= S;
    if (buttons & UC_STRAFERIGHT) sideways += in_SideSpeed.value;
    if (buttons & UC_STRAFELEFT) sideways -= in_SideSpeed.value;
    if (slot->p_CmdPlayerAngle == 0) {
        if (buttons & UC_TURNLEFT) angleDelta += turn;
        if (buttons & UC_TURNRIGHT) angleDelta -= turn;
    } else {
        angleDelta = slot->p_CmdPlayerAngle;
    }
    if (buttons & UC_UP) vertical += in_VerticalSpeed.value;
    if (buttons & UC_DOWN) vertical -= in_VerticalSpeed.value;

    static const struct {
        u32 button, flag;
    } flags[] = {
        {UC_RUN, PCF_RUN},   {UC_ATTACK, PCF_ATTACK}, {UC_ATTACKRELEASED, PCF_ATTACKRELEASED},
        {UC_JUMP, PCF_JUMP}, {UC_ATTACK2, PCF_ATTACK2}, {UC_USE, PCF_USE},
        {UC_SUICIDE, PCF_SUICIDE}, {UC_STATBAR, PCF_STATBAR},
    };
    u32 f = 0;
    for (const auto& e : flags)
        if (buttons & e.button) f |= e.flag;

    // The last aim request present wins.
    if (buttons & UC_AIMUP) actor->ORI1 = M_PI_F / 4;
    if (buttons & UC_AIMDOWN) actor->ORI1 = -M_PI_F / 4;
    if (buttons & UC_AIMCENTER) actor->ORI1 = 0;

    if (buttons & UC_JOYSTRAFE) sideways += (f32)joyX * in_SideSpeed.value / 32768;
    else angleDelta += (f32)joyX * in_TurnSpeed.value * host_FrameTime * IN_DEGTORAD / 32768;
    angleDelta += (f32)mouseX * in_TurnSpeed.value * host_FrameTime * IN_DEGTORAD / 32768;
    // With mouse look the mouse's vertical motion tilts the view (the player's script reads the
    // pitch delta), pushed away tilting up, instead of walking.
    if (buttons & UC_MOUSELOOK) pitch -= (f32)mouseY * in_TurnSpeed.value * host_FrameTime * IN_DEGTORAD / 32768;
    else forward += S * (f32)mouseY / 32768;
    forward += S * (f32)joyY / 32768;

    if (buttons & UC_RUN) {
        forward *= in_SpeedModifier.value;
        sideways *= in_SpeedModifier.value;
    }

    if ((buttons & UC_6DOF) && !(slot->sixDof & 1)) {
        slot->sixDof |= 1;
        actor->ORI1 = actor->ORI2 = 0;
    } else if (!(buttons & UC_6DOF) && (slot->sixDof & 1)) {
        slot->sixDof &= ~1u;
        actor->ORI1 = actor->ORI2 = 0;
        camera->ORI0 = camera->ORI1 = camera->ORI2 = 0;
        camera->POS[0] = actor->POS[0];
        camera->POS[1] = actor->POS[1];
        camera->POS[2] = actor->POS[2] + 128;
    }

    if (buttons & UC_YAWPOS) yaw += turn;
    if (buttons & UC_YAWNEG) yaw -= turn;
    if (buttons & UC_PITCHPOS) pitch += turn;
    if (buttons & UC_PITCHNEG) pitch -= turn;

    // A script's speed bonus or a variable may be anything; the player's script gets numbers.
    slot->cmdForward = Finite(forward);
    slot->cmdSideways = Finite(sideways);
    slot->cmdVertical = Finite(vertical);
    slot->cmdAngleDelta = Finite(angleDelta);
    slot->cmdYawDelta = Finite(yaw);
    slot->cmdPitchDelta = Finite(pitch);
    slot->cmdFlags = f;
}

void IN_SetImpulse(PlayerSlot* slot, u32 impulse) {
    if (!slot->actor || sv_Info.levelState == 4) return;
    if (impulse >= 10000 && impulse <= 11000) IN_CycleInventory(impulse, slot->actor);
    else slot->cmdImpulse = (i32)impulse;
}

// ---- Inventory ---------------------------------------------------------------------------------

// Chains are linked by the scripts: a link outside the actor table or a chain longer than the table
// (a loop) ends the walk with a console line.
static bool ValidActor(i32 index) { return a_ActorPool && index >= 0 && index < MAX_ACTORS; }

static i32 NextLink(i32 entry, bool weapons) {
    Actor* a = A_GetActor(entry);
    return weapons ? a->weaponChain : a->itemChain;
}

// The entry after entry in its chain, -1 at the end or at a broken link.
static i32 ChainNext(i32 entry, bool weapons, i32* steps) {
    i32 next = NextLink(entry, weapons);
    if (next == -1) return -1;
    if (!ValidActor(next) || ++*steps >= MAX_ACTORS) {
        LOG_LIMITED(CON_Printf, "Broken inventory chain at actor %d\n", entry);
        return -1;
    }
    return next;
}

static i32 ChainHead(Actor* actor, bool weapons) {
    i32 head = weapons ? actor->weaponChain : actor->itemChain;
    if (head == -1) return -1;
    if (!ValidActor(head)) {
        LOG_LIMITED(CON_Printf, "Broken inventory chain at actor %d\n", A_ActorIndex(actor));
        return -1;
    }
    return head;
}

// The entry before the current one becomes current, the last one when the current is the head; a
// current entry not in the chain stays.
static void CyclePrevious(Actor* actor, i32* current, bool weapons) {
    if (*current == -1) return;
    i32 steps = 0, prev = -1, last = -1, before = -1;
    bool found = false;
    for (i32 e = ChainHead(actor, weapons); e != -1; prev = e, e = ChainNext(e, weapons, &steps)) {
        if (!found && e == *current) {
            found = true;
            before = prev;
        }
        last = e;
    }
    if (found) *current = before == -1 ? last : before;
}

static void CycleNext(Actor* actor, i32* current, bool weapons) {
    if (ValidActor(*current)) {
        i32 steps = 0;
        i32 next = ChainNext(*current, weapons, &steps);
        if (next != -1) {
            *current = next;
            return;
        }
    }
    *current = ChainHead(actor, weapons);
}

static void PostToOwner(i32 entry, i32 message) {
    if (!ValidActor(entry)) return;
    i32 owner = A_GetActor(entry)->owner;
    if (owner == 0) return;
    if (!ValidActor(owner)) {
        LOG_LIMITED(CON_Printf, "Bad owner %d of actor %d\n", owner, entry);
        return;
    }
    in_PostMessage(A_GetActor(owner), message, (f32)entry, -1, -1, -1);
}

void IN_CycleInventory(u32 impulse, Actor* actor) {
    switch (impulse) {
    case II_PREVITEM: CyclePrevious(actor, &actor->curItem, false); break;
    case II_NEXTITEM: CycleNext(actor, &actor->curItem, false); break;
    case II_DROPITEM: PostToOwner(actor->curItem, 41); break;
    case II_USEITEM: PostToOwner(actor->curItem, 43); break;
    case II_PREVWEAPON: CyclePrevious(actor, &actor->curWeapon, true); break;
    case II_NEXTWEAPON: CycleNext(actor, &actor->curWeapon, true); break;
    case II_DROPWEAPON: PostToOwner(actor->curWeapon, 41); break;
    default: break;
    }
}

void IN_SendInventoryCmd(u32 impulse) {
    MSG_Clear(&msg_State);
    MSG_WC(&msg_State, 0);
    MSG_WC(&msg_State, MSG_IMPULSE);
    MSG_WL(&msg_State, impulse);
    NET_SendToServer(&msg_State, 1);
}

// ---- Commands ----------------------------------------------------------------------------------

static void IN_ImpulseCmd(i32 argc, char** argv) {
    if (!cl_Active) return;
    if (argc < 2) {
        CON_Printf("Usage: IMPULSE <n>\n");
        return;
    }
    // As atoi, without its overflow.
    long n = strtol(argv[1], nullptr, 10);
    if (n > INT32_MAX) n = INT32_MAX;
    if (n < INT32_MIN) n = INT32_MIN;
    IN_SendInventoryCmd((u32)(i32)n);
}

static void IN_SpeedToggleCmd(i32, char**) {
    if (Held(BT_SPEEDTOGGLE)) {
        SB_AddMessage(3, -2, "AutoRun Deactivated");
        IN_ReleaseButton(BT_SPEEDTOGGLE);
    } else {
        SB_AddMessage(3, -2, "AutoRun Activated");
        IN_PressButton(BT_SPEEDTOGGLE);
    }
}

static void IN_LookToggleCmd(i32, char**) {
    if (!in_Enabled) return;
    if (Held(BT_LOOKTOGGLE)) IN_ReleaseButton(BT_LOOKTOGGLE);
    else IN_PressButton(BT_LOOKTOGGLE);
}

static void IN_SuicideCmd(i32, char**) {
    if (cl_Active && in_Enabled) IN_PressButton(BT_SUICIDE);
}

static void IN_AimCenterCmd(i32, char**) { IN_PressButton(BT_AIMCENTER); }

void IN_InitPlayerCommand() {
    static const struct {
        ConVar* var;
        const char* name;
        f32 def;
        bool unit;   // clamped to 0 .. 1
    } vars[] = {
        {&in_ForwardSpeed, "in_ForwardSpeed", 100, false},
        {&in_SideSpeed, "in_SideSpeed", 100, false},
        {&in_TurnSpeed, "in_TurnSpeed", 160, false},
        {&in_VerticalSpeed, "in_VerticalSpeed", 80, false},
        {&in_SpeedModifier, "in_SpeedModifier", 3, false},
        {&in_AimSpeed, "in_AimSpeed", 160, false},
        {&in_FlipMouseX, "in_FlipMouseX", 0, false},
        {&in_FlipMouseY, "in_FlipMouseY", 1, false},
        {&in_FlipJoyX, "in_FlipJoyX", 0, false},
        {&in_FlipJoyY, "in_FlipJoyY", 1, false},
        {&in_MouseSensitivityX, "MouseSensitivityX", 0.5f, true},
        {&in_MouseSensitivityY, "MouseSensitivityY", 0.5f, true},
        {&in_JoySensitivityX, "JoySensitivityX", 0.5f, true},
        {&in_JoySensitivityY, "JoySensitivityY", 0.5f, true},
        {&in_JoyStrafe, "joyStrafe", 0, false},
    };
    for (const auto& v : vars) {
        CON_AddVariable(v.var, v.name, v.def, CVAR_SAVE);
        if (v.unit) CON_ClampVariable(v.var, 0, 1);
    }
    CON_AddCommand("impulse", IN_ImpulseCmd, CMD_NOW);
    CON_AddCommand("speedtoggle", IN_SpeedToggleCmd, CMD_NOW);
    CON_AddCommand("suicide", IN_SuicideCmd, CMD_NOW);
    CON_AddCommand("aimcenter", IN_AimCenterCmd, CMD_NOW);
    CON_AddCommand("looktoggle", IN_LookToggleCmd, CMD_NOW);
}

static void IN_InvListCmd(i32, char**) {
    // Without a client level there is no console player to look up (a dedicated server has none).
    if (!cl_Active) return;
    // Typed before the client's slot exists there is none either; the lookup that ends the program is
    // for the engine's own callers.
    i32 slot = P_FindConsolePlayer();
    if (slot < 0) return;
    Actor* actor = p_Players[slot].actor;
    if (!actor) return;
    i32 lines = 0, steps = 0;
    for (i32 e = ChainHead(actor, false); e != -1; e = ChainNext(e, false, &steps)) {
        CON_Printf("%d (%s)\n", e, PC_GetString(A_GetActor(e)->classIndex));
        if (++lines > 50) {
            CON_Printf("More than 50 invitems\n");
            return;
        }
    }
}

template <u32 IMPULSE>
static void IN_InventoryCmd(i32, char**) {
    IN_SendInventoryCmd(IMPULSE);
}

// Dropping and using wait while the status bar holds the input.
template <u32 IMPULSE>
static void IN_EnabledInventoryCmd(i32, char**) {
    if (in_Enabled) IN_SendInventoryCmd(IMPULSE);
}

void IN_InitInventoryCommands() {
    CON_AddCommand("nextweapon", IN_InventoryCmd<II_NEXTWEAPON>, CMD_NOW);
    CON_AddCommand("prevweapon", IN_InventoryCmd<II_PREVWEAPON>, CMD_NOW);
    CON_AddCommand("nextitem", IN_InventoryCmd<II_NEXTITEM>, CMD_NOW);
    CON_AddCommand("previtem", IN_InventoryCmd<II_PREVITEM>, CMD_NOW);
    CON_AddCommand("dropweapon", IN_EnabledInventoryCmd<II_DROPWEAPON>, CMD_NOW);
    CON_AddCommand("dropitem", IN_EnabledInventoryCmd<II_DROPITEM>, CMD_NOW);
    CON_AddCommand("useitem", IN_EnabledInventoryCmd<II_USEITEM>, CMD_NOW);
    CON_AddCommand("invlist", IN_InvListCmd, CMD_NOW);
}
