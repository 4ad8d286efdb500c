// The script object file: header, code region and symbol table, read in place from the locked image.
// Every offset, count, name and section is checked against the image before any table is built, so
// a bad file is refused whole and leaves no code loaded.
#include <strings.h>
#include <cstring>
#include "core/bytes.h"
#include "core/console.h"
#include "core/res.h"
#include "core/zone.h"
#include "script/pc.h"

// Loading locks the object resource, checks it in one walk that records where each section starts,
// then seeks back to those starts to build the tables. Names and strings in the tables point into
// the image instead of being copied, so the resource must stay locked while they are in use. The
// tables and their counts are shared globals, replaced together on each load. The find functions
// scan them linearly, so they find nothing while no object is loaded.
const u8* pc_Code = nullptr;
// Size of the whole image, symbol table included; pc_CodeLimit is where the code ends and the
// symbol table starts.
u32 pc_CodeSize = 0;
u32 pc_CodeLimit = 0;
PC_Service* pc_Services = nullptr;
PC_Routine* pc_Routines = nullptr;
PC_Prim* pc_Prims = nullptr;
PC_Natural* pc_Nats = nullptr;
u32* pc_Globals = nullptr;
const char** pc_Strings = nullptr;
ConVar** pc_StringVars = nullptr;
i32 pc_NumServices, pc_NumRoutines, pc_NumPrims, pc_NumNats, pc_NumGlobals, pc_NumStrings;
// pc_StringRoom is the capacity of pc_Strings; pc_NumFileStrings counts just the strings that came
// from the file's own string section.
i32 pc_NumFileStrings, pc_StringRoom;
// The locked object, or -1 when there is no lock to release.
static ResId pc_ResId = -1;

static void FreeTable(void* p) {
    if (p) MM_Free(p);
}

// Clears the pointers and counts together, so a second call frees nothing twice and loops over the
// counts do not run. The resource lock is left alone; PC_LoadObject handles that.
void PC_UnloadObject() {
    FreeTable(pc_Services);
    FreeTable(pc_Routines);
    FreeTable(pc_Prims);
    FreeTable(pc_Nats);
    FreeTable(pc_Globals);
    FreeTable(pc_Strings);
    FreeTable(pc_StringVars);
    pc_StringVars = nullptr;
    pc_Services = pc_Routines = nullptr;
    pc_Prims = nullptr;
    pc_Nats = nullptr;
    pc_Globals = nullptr;
    pc_Strings = nullptr;
    pc_NumServices = pc_NumRoutines = pc_NumPrims = pc_NumNats = pc_NumGlobals = pc_NumStrings = 0;
    pc_NumFileStrings = pc_StringRoom = 0;
    pc_Code = nullptr;
    pc_CodeSize = pc_CodeLimit = 0;
}

// A NUL-terminated name inside the image, advancing past it.
static const char* ReadName(ByteReader* r) {
    if (!r->ok) return nullptr;
    const u8* p = r->base + r->pos;
    // The search stops at the image's end, so an unterminated name is refused instead of being
    // read past it.
    const void* nul = memchr(p, 0, r->size - r->pos);
    if (!nul) {
        BR_Fail(r, "name runs past the end");
        return nullptr;
    }
    // The extra 1 steps over the NUL: a two-letter name advances the reader by 3.
    r->pos += (u32)((const u8*)nul - p) + 1;
    return (const char*)p;
}

// A section count that the rest of the file can hold at minEntry bytes per entry.
static u32 ReadCount(ByteReader* r, u32 minEntry, const char* why) {
    u32 n = BR_U32(r);
    // Dividing what is left avoids a product that could wrap in 32 bits. With 70 bytes left and 7
    // per entry, a count of 10 passes and 11 fails.
    if (r->ok && n > BR_Left(r) / minEntry) BR_Fail(r, why);
    // 0 after a failure keeps the caller's entry loop from running.
    return r->ok ? n : 0;
}

// What the checking walk hands to the building pass: section starts as image offsets, and the
// counts that size the tables.
struct ObjectLayout {
    u32 limit;
    u32 sections[4];   // start of services, routines, primitives, naturals
    u32 counts[4];
    u32 stringNats;
    u32 globals;
    u32 strings;       // string count
    u32 stringOffsets; // position of the string offsets
};

// Walks the symbol table once, checking everything; fills the layout when the image is sound.
static bool CheckObject(const u8* image, u32 size, ObjectLayout* L) {
    ByteReader r = BR_Reader(image, size);
    // The eight bytes compared are the seven letters and the NUL after them.
    if (!image || size < 8 || memcmp(image, "RCC-OBJ", 8) != 0) {
        CON_Printf("Not a valid pcode object file.\n");
        return false;
    }
    BR_Skip(&r, 8);
    u32 major = BR_U32(&r), minor = BR_U32(&r);
    L->limit = BR_U32(&r);
    if (!r.ok) {
        CON_Printf("Not a valid pcode object file. (header cut short)\n");
        return false;
    }
    if (major != PC_MAJOR) {
        CON_Printf("ERROR: Old object file (%d.%d) != (%d.%d)\n", (i32)major, (i32)minor, PC_MAJOR, PC_MINOR);
        return false;
    }
    // Another minor version is still loaded, with a warning; another major version is refused
    // above.
    if (minor != PC_MINOR)
        CON_Printf("WARNING: Old object file (%d.%d) != (%d.%d)\n", PC_MAJOR, (i32)minor, PC_MAJOR, PC_MINOR);
    if (L->limit < PC_HEADERSIZE || L->limit > size) BR_Fail(&r, "symbol table offset past the end");
    BR_Seek(&r, L->limit);

    // Services and routines: name, code offset, module. A service's one-byte header and a routine's
    // two-byte header lie inside the code region.
    for (i32 s = 0; s < 2; s++) {
        // 7 is the smallest entry: an empty name's NUL, a four-byte offset and a two-byte module.
        L->counts[s] = ReadCount(&r, 7, s ? "routine count past the end" : "service count past the end");
        L->sections[s] = r.pos;
        for (u32 i = 0; i < L->counts[s] && r.ok; i++) {
            ReadName(&r);
            u32 code = BR_U32(&r);
            BR_U16(&r);
            // With a limit of 1000, a service may start no later than 999 and a routine no later
            // than 998, which leaves room for their headers.
            if (r.ok && (code < PC_HEADERSIZE || code > L->limit - (s ? 2 : 1)))
                BR_Fail(&r, s ? "routine code offset outside the code" : "service code offset outside the code");
        }
    }
    // Smallest entry: one NUL, two bytes for carried and one for argc.
    L->counts[2] = ReadCount(&r, 4, "primitive count past the end");
    L->sections[2] = r.pos;
    for (u32 i = 0; i < L->counts[2] && r.ok; i++) {
        ReadName(&r);
        BR_U16(&r);
        if (BR_U8(&r) > PC_ESTKSIZE) BR_Fail(&r, "primitive argument count above the stack");
    }
    L->counts[3] = ReadCount(&r, 2, "natural count past the end");
    L->sections[3] = r.pos;
    L->stringNats = 0;
    for (u32 i = 0; i < L->counts[3] && r.ok; i++) {
        ReadName(&r);
        // String naturals are counted because each needs a slot in pc_Strings and an entry in
        // pc_StringVars.
        if (BR_U8(&r) == PCV_STRING) L->stringNats++;
    }
    BR_U32(&r);   // the actor record size the scripts were compiled against
    L->globals = BR_U32(&r);
    if (r.ok && L->globals > (u32)PC_MAXGLOBALS) BR_Fail(&r, "too many globals");
    L->strings = ReadCount(&r, 4, "string count past the end");
    L->stringOffsets = r.pos;
    for (u32 i = 0; i < L->strings && r.ok; i++) {
        u32 at = BR_U32(&r);
        if (!r.ok) break;
        // String offsets count from the start of the image and may point anywhere in it, provided
        // a NUL follows before the end.
        if (at >= size || !memchr(image + at, 0, size - at)) BR_Fail(&r, "string past the end");
    }
    // Added in 64 bits so the sum cannot wrap before the test; it has to fit the signed
    // pc_StringRoom.
    if (r.ok && (u64)L->strings + L->counts[0] + L->stringNats > 0x7fffffffu) BR_Fail(&r, "too many strings");
    if (!r.ok) {
        CON_Printf("Not a valid pcode object file. (%s)\n", r.why);
        return false;
    }
    return true;
}

// Returns a zeroed table. A count of 0 still asks for one entry instead of zero bytes.
template <typename T>
static T* Table(u32 count, const char* tag) {
    T* t = (T*)MM_Malloc((count ? count : 1) * sizeof(T), tag);
    memset((void*)t, 0, (count ? count : 1) * sizeof(T));
    return t;
}

// The old tables go before the new image is checked, so a refusal does not bring them back. The
// image must be writable, since primitive names are lowered in place, and must outlive the tables.
bool PC_ParseObject(u8* image, u32 size) {
    PC_UnloadObject();
    ObjectLayout L;
    if (!CheckObject(image, size, &L)) return false;
    // The image is sound: build the tables, reading it again without further checks.
    pc_Code = image;
    pc_CodeSize = size;
    pc_CodeLimit = L.limit;
    ByteReader r = BR_Reader(image, size);
    PC_Service* tables[2];
    for (i32 s = 0; s < 2; s++) {
        BR_Seek(&r, L.sections[s]);
        tables[s] = Table<PC_Service>(L.counts[s], s ? "PC_Routines" : "PC_Services");
        for (u32 i = 0; i < L.counts[s]; i++) {
            tables[s][i].name = ReadName(&r);
            tables[s][i].code = BR_U32(&r);
            tables[s][i].module = BR_U16(&r);
        }
    }
    pc_Services = tables[0];
    pc_Routines = tables[1];
    pc_NumServices = (i32)L.counts[0];
    pc_NumRoutines = (i32)L.counts[1];

    BR_Seek(&r, L.sections[2]);
    pc_Prims = Table<PC_Prim>(L.counts[2], "PC_Prims");
    pc_NumPrims = (i32)L.counts[2];
    for (u32 i = 0; i < L.counts[2]; i++) {
        // Taken before ReadName moves the reader on, as a writable pointer to the same name.
        char* name = (char*)image + r.pos;
        ReadName(&r);
        // PC_RegisterPrimary stores its names in lower case and PC_LookupPrimary compares exactly,
        // so a mixed-case name from the file would not match.
        for (char* c = name; *c; c++)
            if (*c >= 'A' && *c <= 'Z') *c = (char)(*c - 'A' + 'a');
        pc_Prims[i].name = name;
        pc_Prims[i].carried = BR_U16(&r);
        pc_Prims[i].argc = BR_U8(&r);
    }

    BR_Seek(&r, L.sections[3]);
    pc_Nats = Table<PC_Natural>(L.counts[3], "PC_Nats");
    pc_NumNats = (i32)L.counts[3];
    for (u32 i = 0; i < L.counts[3]; i++) {
        pc_Nats[i].name = ReadName(&r);
        pc_Nats[i].type = BR_U8(&r);
    }

    pc_Globals = Table<u32>(L.globals, "PC_Globals");
    pc_NumGlobals = (i32)L.globals;

    // With 100 file strings, 20 services and 3 string naturals the room is 123, while
    // pc_NumStrings starts at 120; the last 3 slots stay null here.
    pc_StringRoom = (i32)(L.strings + L.counts[0] + L.stringNats);
    pc_Strings = Table<const char*>((u32)pc_StringRoom, "PC_Strings");
    BR_Seek(&r, L.stringOffsets);
    for (u32 i = 0; i < L.strings; i++) pc_Strings[i] = (const char*)image + BR_U32(&r);
    // Service names follow the file's strings, so with 100 of those, service 4 has string index
    // 104.
    for (u32 i = 0; i < L.counts[0]; i++) pc_Strings[L.strings + i] = pc_Services[i].name;
    pc_StringVars = Table<ConVar*>(L.stringNats, "PC_StrVars");
    pc_NumFileStrings = (i32)L.strings;
    pc_NumStrings = (i32)(L.strings + L.counts[0]);
    return true;
}

bool PC_LoadObject(const char* name) {
    // The tables still point into the old image at this point; PC_ParseObject drops them before it
    // looks at the new one.
    if (pc_ResId >= 0) RES_Unlock(pc_ResId);
    void* data = nullptr;
    pc_ResId = RES_LockGameData(name, &data);
    if (PC_ParseObject((u8*)data, (u32)RES_GetSize(pc_ResId))) return true;
    RES_Unlock(pc_ResId);
    // Keeps the next load from unlocking the refused object a second time.
    pc_ResId = -1;
    return false;
}

// Ignores case and returns the first match, or -1.
i32 PC_FindService(const char* name) {
    for (i32 i = 0; i < pc_NumServices; i++)
        if (!strcasecmp(pc_Services[i].name, name)) return i;
    return -1;
}

// Ignores case. 0 is both the index of the first string and the answer for no match;
// PC_FindStringExact does the same with case respected.
i32 PC_FindString(const char* text) {
    for (i32 i = 0; i < pc_NumStrings; i++)
        if (!strcasecmp(PC_GetString(i), text)) return i;
    return 0;
}

i32 PC_FindStringExact(const char* text) {
    for (i32 i = 0; i < pc_NumStrings; i++)
        if (!strcmp(PC_GetString(i), text)) return i;
    return 0;
}

// Finds the routine with the highest start at or below the offset. With starts at 100, 250 and
// 400, offset 300 gives the one at 250. An offset below them all gives the first table entry's
// name, and one at or past pc_CodeLimit gives ">Invalid".
const char* PC_RoutineForAddress(u32 offset) {
    if (offset >= pc_CodeLimit || pc_NumRoutines == 0) return ">Invalid";
    i32 best = -1;
    for (i32 i = 0; i < pc_NumRoutines; i++)
        if (pc_Routines[i].code <= offset && (best < 0 || pc_Routines[i].code >= pc_Routines[best].code)) best = i;
    return pc_Routines[best < 0 ? 0 : best].name;
}

// True just for a routine's exact start offset, not for an address inside its body.
bool PC_IsRoutine(u32 offset) {
    for (i32 i = 0; i < pc_NumRoutines; i++)
        if (pc_Routines[i].code == offset) return true;
    return false;
}

void PC_StatsCmd(i32, char**) {
    CON_Printf("Services \t\t%d\n", pc_NumServices);
    CON_Printf("Routines \t\t%d\n", pc_NumRoutines);
    CON_Printf("Primaries \t\t%d\n", pc_NumPrims);
    CON_Printf("numNats \t\t%d\n", pc_NumNats);
    CON_Printf("numGlobs \t\t%d\n", pc_NumGlobals);
    CON_Printf("numStrings \t\t%d\n", pc_NumStrings);
}
