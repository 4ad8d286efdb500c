// Console registry: commands and variables by name, compared without regard to case.
#include <strings.h>
#include <cmath>
#include <cstring>
#include "core/console.h"
#include "core/zone.h"
#include "core/error.h"

// Keeps the console's commands and variables in two linked lists, searched by name. New records go
// to the head of their list, and a name taken by either kind is not registered again. Command
// records come from blocks allocated here, while variable records belong to the caller and are
// only linked in. Names are kept as pointers, so they must outlive the registration. Linking a
// variable resets its clamp and callback, so those are set after it is added.
ConCommand* con_CmdList = nullptr;
ConVar* con_VarList = nullptr;

// Command records are carved from zone blocks and never freed.
static constexpr i32 CMDS_PER_BLOCK = 100;
static ConCommand* con_CmdBlock = nullptr;
// Starts as full so that the first CON_AddCommand allocates a block.
static i32 con_CmdBlockUsed = CMDS_PER_BLOCK;

static bool SameName(const char* a, u8 lenA, const char* b, size_t lenB) {
    return lenA == lenB && strncasecmp(a, b, lenA) == 0;
}

ConCommand* CON_FindCommand(const char* name) {
    size_t len = strlen(name);
    for (ConCommand* c = con_CmdList; c; c = c->next)
        if (SameName(c->name, c->nameLength, name, len)) return c;
    return nullptr;
}

ConVar* CON_FindVariable(const char* name) {
    size_t len = strlen(name);
    for (ConVar* v = con_VarList; v; v = v->next)
        if (SameName(v->name, v->nameLength, name, len)) return v;
    return nullptr;
}

bool CON_NameExists(const char* name) { return CON_FindCommand(name) || CON_FindVariable(name); }

void CON_AddCommand(const char* name, ConCmdHandler handler, u8 flags) {
    if (CON_NameExists(name)) return;
    if (con_CmdBlockUsed == CMDS_PER_BLOCK) {
        con_CmdBlock = (ConCommand*)MM_Malloc(sizeof(ConCommand) * CMDS_PER_BLOCK, "concmds");
        con_CmdBlockUsed = 0;
    }
    ConCommand* c = &con_CmdBlock[con_CmdBlockUsed++];
    c->name = name;
    // The length is kept in 8 bits, so a name must stay within 255 characters to be found.
    c->nameLength = (u8)strlen(name);
    c->handler = handler;
    c->flags = flags;
    c->next = con_CmdList;
    con_CmdList = c;
}

static bool LinkVariable(ConVar* var, const char* name, u8 flags) {
    // A refused variable is left untouched, so the callers do not apply their default either.
    if (CON_NameExists(name)) return false;
    var->name = name;
    var->nameLength = (u8)strlen(name);
    var->text = nullptr;
    var->value = 0;
    var->clamped = 0;
    var->minValue = var->maxValue = 0;
    var->flags = flags;
    var->callback = nullptr;
    var->next = con_VarList;
    con_VarList = var;
    return true;
}

void CON_AddVariable(ConVar* var, const char* name, f32 def, u8 flags) {
    if (LinkVariable(var, name, flags)) var->value = def;
}

// blockSize includes the terminator: "abcdef" with a blockSize of 4 is kept as "abc".
static char* CopyText(const char* text, size_t blockSize) {
    char* t = (char*)MM_Malloc((u32)blockSize, "varstring");
    size_t n = strlen(text);
    if (n > blockSize - 1) n = blockSize - 1;
    memcpy(t, text, n);
    t[n] = 0;
    return t;
}

void CON_AddStringVariable(ConVar* var, const char* name, const char* def, u8 flags) {
    if (LinkVariable(var, name, flags)) var->text = CopyText(def, strlen(def) + 1);
}

void CON_SetVariableCallback(ConVar* var, ConVarCallback cb) { var->callback = cb; }

// The present value is not adjusted; the bounds take effect at the next set.
void CON_ClampVariable(ConVar* var, f32 minValue, f32 maxValue) {
    if (minValue > maxValue) SYS_Error("CON_ClampVariable: minValue > maxValue\n");
    var->clamped = 1;
    var->minValue = minValue;
    var->maxValue = maxValue;
}

f32 CON_GetVariableValue(const char* name) {
    ConVar* v = CON_FindVariable(name);
    return v && !v->text ? v->value : 0;
}

void CON_SetVariableValue(const char* name, f32 value) {
    ConVar* v = CON_FindVariable(name);
    if (!v || v->text) return;
    // NaN compares false with both bounds and would slip through the clamp below.
    if (!std::isfinite(value)) {
        SYS_Printf("CON_SetVariableValue: %s refused a value out of range\n", v->name);
        return;
    }
    v->value = value;
    if (v->clamped) {
        if (v->value >= v->maxValue) v->value = v->maxValue;
        else if (v->value < v->minValue) v->value = v->minValue;
    }
    // Runs after clamping, so the callback sees the final value, and runs even when the value did
    // not change.
    if (v->callback) v->callback(v);
}

// Gives the variable's own block, which the next CON_SetVariableString frees, so the pointer must
// not be kept across one.
char* CON_GetVariableString(const char* name) {
    ConVar* v = CON_FindVariable(name);
    return v ? v->text : nullptr;
}

void CON_SetVariableString(const char* name, const char* text) {
    ConVar* v = CON_FindVariable(name);
    if (!v) return;
    if (v->text) {
        // Freed before text is read, so text must not point into the variable's own string.
        MM_Free(v->text);
        // For a clamped string, maxValue is the block size: 16 keeps at most 15 characters.
        if (v->clamped && (i32)v->maxValue >= 1) v->text = CopyText(text, (size_t)(i32)v->maxValue);
        else v->text = CopyText(text, strlen(text) + 1);
    }
    if (v->callback) v->callback(v);
}

// Moves a record to the head of its list (most recently used first).
template <typename Record>
static void MoveToFront(Record*& head, Record* record) {
    // Walking the links rather than the records lets the head be unlinked like any other; a record
    // not in the list changes nothing.
    for (Record** p = &head; *p; p = &(*p)->next)
        if (*p == record) {
            *p = record->next;
            record->next = head;
            head = record;
            return;
        }
}

void CON_MoveCommandToFront(ConCommand* cmd) { MoveToFront(con_CmdList, cmd); }
void CON_MoveVarToFront(ConVar* var) { MoveToFront(con_VarList, var); }
