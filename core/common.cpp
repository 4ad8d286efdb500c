// Command-line switches, file-name extensions, the shared random table and PCX screenshots.
#include "core/common.h"
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include "core/console.h"
#include "core/error.h"
#include "core/res.h"
#include "core/zone.h"
#include "display/display.h"
#include "platform/plat_replace.h"
#include "platform/platform.h"

i32 com_argc = 0;
char** com_argv = nullptr;

void COM_InitArgv(i32 argc, char** argv) {
    com_argc = argc;
    com_argv = argv;
}

i32 COM_CheckParm(const char* parm) {
    if (!com_argv) return 0;
    for (i32 i = 1; i < com_argc; i++)
        if (com_argv[i] && strcmp(com_argv[i], parm) == 0) return i;
    return 0;
}

// "Has an extension" means a '.' four characters from the end; shorter paths have none.
static bool HasDotFourFromEnd(const char* path, size_t len) { return len >= 4 && path[len - 4] == '.'; }

void COM_DefaultExtension(char* path, const char* ext) {
    size_t len = strlen(path);
    if (len == 0 || HasDotFourFromEnd(path, len)) return;
    path[len] = '.';
    strcpy(path + len + 1, ext);
}

void COM_ForceExtension(char* path, const char* ext) {
    size_t len = strlen(path);
    if (len == 0) return;
    if (HasDotFourFromEnd(path, len)) {
        strcpy(path + len - 3, ext);
        return;
    }
    path[len] = '.';
    strcpy(path + len + 1, ext);
}

void COM_StrCopy(char* dst, const char* src, size_t size) {
    if (size == 0) return;
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = 0;
}

size_t COM_VFormatLine(char* out, size_t size, const char* fmt, va_list ap) {
    va_list again;
    va_copy(again, ap);
    const int n = vsnprintf(out, size, fmt, ap);
    size_t kept = n < 0 ? 0 : (size_t)n;
    if (n < 0) out[0] = 0;
    if (kept >= size) {
        kept = size - 1;
        // A format that ends in a line feed ends the text with one; otherwise only the whole text tells, and
        // it is formatted once more (only a cut text pays for it).
        const size_t f = strlen(fmt);
        bool ends = f && fmt[f - 1] == '\n';
        if (!ends) {
            char local[2048];
            char* whole = (size_t)n < sizeof(local) ? local : (char*)malloc((size_t)n + 1);
            if (whole) {
                vsnprintf(whole, (size_t)n + 1, fmt, again);
                ends = whole[n - 1] == '\n';
                if (whole != local) free(whole);
            }
        }
        if (ends) out[kept - 1] = '\n';
    }
    va_end(again);
    return kept;
}

bool COM_IsPlainName(const char* name, size_t maxLength) {
    const size_t len = strlen(name);
    return len > 0 && len <= maxLength && !strpbrk(name, "/\\:") && !strstr(name, "..");
}

bool COM_IsWord(const char* name, size_t maxLength) {
    const size_t len = strlen(name);
    if (len == 0 || len > maxLength) return false;
    for (const char* c = name; *c; c++)
        if (!isalnum((unsigned char)*c) && *c != '_' && *c != '-') return false;
    return true;
}

// ---- Random table ------------------------------------------------------------------------------

static const u8 m_RandomTable[256] = {
    31,  20,  122, 90,  241, 255, 14,  174, 252, 81,  79,  53,  223, 117, 240, 89,
    253, 221, 24,  100, 130, 214, 44,  164, 203, 201, 225, 191, 189, 58,  182, 46,
    16,  179, 216, 131, 249, 47,  112, 248, 103, 29,  169, 170, 72,  205, 184, 217,
    57,  7,   34,  94,  18,  19,  133, 0,   250, 28,  45,  25,  82,  158, 151, 30,
    160, 106, 4,   114, 188, 247, 9,   245, 172, 49,  121, 154, 147, 27,  126, 243,
    60,  236, 219, 118, 107, 59,  204, 218, 162, 139, 222, 183, 142, 206, 200, 150,
    229, 136, 196, 101, 116, 159, 145, 175, 62,  37,  12,  228, 239, 43,  246, 52,
    23,  254, 41,  210, 234, 54,  38,  6,   96,  202, 73,  1,   21,  76,  238, 77,
    230, 10,  97,  138, 127, 50,  48,  215, 173, 161, 233, 56,  110, 95,  251, 237,
    132, 11,  108, 186, 166, 137, 42,  64,  134, 51,  129, 167, 181, 115, 26,  119,
    213, 198, 35,  2,   55,  3,   36,  87,  194, 143, 40,  146, 102, 93,  33,  207,
    140, 244, 197, 135, 123, 176, 15,  227, 128, 71,  22,  138, 193, 211, 111, 192,
    231, 204, 84,  86,  208, 152, 190, 171, 125, 80,  67,  120, 129, 83,  177, 149,
    238, 61,  226, 13,  156, 8,   75,  242, 224, 91,  144, 63,  173, 178, 5,   180,
    68,  153, 199, 70,  99,  155, 17,  66,  105, 235, 187, 226, 69,  88,  163, 141,
    218, 121, 161, 104, 124, 156, 178, 232, 147, 159, 159, 212, 132, 225, 32,  234,
};

static i32 m_RandomIndex = 0;

i32 M_Random() {
    m_RandomIndex = (m_RandomIndex + 1) & 255;
    return m_RandomTable[m_RandomIndex];
}

f32 M_FRandom() { return (f32)M_Random() * 0.003921569f; }

i32 M_GetRandomIndex() { return m_RandomIndex; }

void M_SetRandomIndex(i32 index) { m_RandomIndex = index & 255; }

// ---- Screenshots -------------------------------------------------------------------------------

static inline void PutU16(u8* p, i32 v) {
    p[0] = (u8)(v & 0xFF);
    p[1] = (u8)((v >> 8) & 0xFF);
}

// The name is a free one, so there is no older file to keep; a file left half written is removed.
// Written beside its name and renamed when whole, as every file of the player's.
static bool WriteShot(const char* name, const u8* data, i32 length) {
    char why[128];
    return PLAT_ReplaceFile(name, data, (size_t)length, why, sizeof(why));
}

// A name taken by anything (also a pipe or a directory, which no file replaces).
static bool ShotNameTaken(const char* name) {
    u64 size;
    i32 fd = PLAT_OpenRead(name, &size);
    if (fd >= 0) PLAT_Close(fd);
    return fd != PFILE_MISSING;
}

u32 M_EncodePCX(u8* buf, i32 width, i32 height, u8* const* rows, const u8* palette) {
    memset(buf, 0, 128);
    buf[0] = 10;  // manufacturer
    buf[1] = 5;   // version
    buf[2] = 1;   // run-length encoded
    buf[3] = 8;   // bits per pixel
    PutU16(buf + 8, width - 1);
    PutU16(buf + 10, height - 1);
    PutU16(buf + 12, width);
    PutU16(buf + 14, height);
    buf[65] = 1;  // colour planes
    PutU16(buf + 66, width);
    PutU16(buf + 68, 2);
    u8* out = buf + 128;
    for (i32 y = 0; y < height; y++) {
        const u8* row = rows[y];
        for (i32 x = 0; x < width; x++) {
            u8 c = row[x];
            if (c >= 0xC0) *out++ = 0xC1;
            *out++ = c;
        }
    }
    *out++ = 12;
    memcpy(out, palette, 768);
    out += 768;
    return (u32)(out - buf);
}

void M_ScreenShot(i32, char**) {
    char name[16];
    i32 n;
    for (n = 0; n < 100; n++) {
        snprintf(name, sizeof(name), "SHOT%02d.pcx", n);
        if (!ShotNameTaken(name)) break;
    }
    if (n == 100) {
        CON_Printf("M_ScreenShot: Couldn't create a PCX\n");
        return;
    }

    // Without a video mode (as under -novideo) there is no screen to save.
    if (vid_ScreenWidth <= 0 || vid_ScreenHeight <= 0) {
        CON_Printf("Unable to save %s\n", name);
        return;
    }
    i32 width = vid_ScreenWidth, height = vid_ScreenHeight;
    // Worst case of the encoding (two bytes a pixel) plus header and palette.
    u64 capacity = (u64)width * (u64)height * 2 + 1000;
    if (capacity > 0x7FFFFFFF) {
        CON_Printf("Unable to save %s\n", name);
        return;
    }
    u8* buf = (u8*)MM_Malloc((u32)capacity, "screenshot");

    bool written = false;
    if (!vid_D3DActive) {
        // Under Direct3D there is no software frame buffer to save.
        bool rows = height == 0 || vid_ScreenOffset;
        for (i32 y = 0; y < height && rows; y++) rows = vid_ScreenOffset[y] != nullptr;
        if (rows) {
            u8 palette[768];
            for (i32 i = 0; i < 256; i++)
                VID_GetPaletteColor(i, &palette[3 * i], &palette[3 * i + 1], &palette[3 * i + 2]);
            u32 length = M_EncodePCX(buf, width, height, vid_ScreenOffset, palette);
            written = WriteShot(name, buf, (i32)length);
        }
        if (!written) CON_Printf("Unable to save %s\n", name);
    }
    MM_Free(buf);
    if (written) CON_Printf("SCREENSHOT\n");
}
