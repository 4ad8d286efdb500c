// Replacing a file whole: the new contents go to a file beside it, which is renamed over the old
// one only once every byte is written, so that a failed write leaves the old one as it was.
#pragma once
#include <cstddef>
#include <cstdint>

// A replacement under way. The scratch file is always one this made new, under a name of its own
// ("<name>.<random>.tmp"), so nothing already there (a pipe, a link, a directory) is ever opened,
// waited on or written through. A path that is a symbolic link is replaced where the link leads:
// the link stays a link.
struct PlatReplacement {
    int32_t fd;            // the scratch file, -1 when none is open
    char target[4096];     // the file that is replaced, its links followed
    char scratch[4096 + 16];
};

// Starts replacing the file at gamePath (mapped as PLAT_MapPath does). False, with the reason in
// why, when what stands there is no regular file (a pipe, a device, a directory: left as it is) or
// no scratch file can be made beside it.
bool PLAT_BeginReplace(const char* gamePath, PlatReplacement* r, char* why, size_t whySize);
// Appends to the scratch file. A failure abandons the replacement.
bool PLAT_ReplaceWrite(PlatReplacement* r, const void* data, size_t size, char* why, size_t whySize);
// Puts the scratch file on the disk and renames it over the target. A failure (also a target that
// has become something other than a regular file meanwhile) abandons the replacement.
bool PLAT_FinishReplace(PlatReplacement* r, char* why, size_t whySize);
// Removes the scratch file; the old file stays as it was. Nothing happens when none is open.
void PLAT_AbandonReplace(PlatReplacement* r);

// The path a replacement of gamePath writes: mapped, its symbolic links followed. False for a loop of
// links or a path that does not fit.
bool PLAT_ResolveLinks(const char* gamePath, char* out, size_t outSize);

// The three in one: size bytes become the file at gamePath.
bool PLAT_ReplaceFile(const char* gamePath, const void* data, size_t size, char* why, size_t whySize);
