// Disk helpers: plain file handles over the platform's files, and whole files read into zone blocks.
#include <climits>
#include <cstring>
#include "core/common.h"
#include "core/error.h"
#include "core/res.h"
#include "core/zone.h"
#include "platform/platform.h"

// A regular file for reading. Directories and missing files are quietly not there; a pipe or a
// device is refused with a line, since opening it could wait for ever.
static i32 OpenRegular(const char* path, u64* size) {
    i32 fd = PLAT_OpenRead(path, size);
    if (fd == PFILE_NOTREGULAR) SYS_Printf("DISK: %s is not a regular file, not opened.\n", path);
    return fd;
}

i32 DISK_FileExists(const char* path) {
    u64 size;
    i32 fd = OpenRegular(path, &size);
    if (fd < 0) return 0;
    PLAT_Close(fd);
    return 1;
}

i32 DISK_OpenRead(const char* path, i32* handle) {
    u64 size;
    i32 fd = OpenRegular(path, &size);
    if (fd == PFILE_FAILED) SYS_Error("Error fstating %s", path);
    if (fd < 0) return -1;
    *handle = fd;
    return size > INT_MAX ? INT_MAX : (i32)size;
}

i32 DISK_OpenWrite(const char* path) {
    i32 fd = PLAT_OpenWrite(path);
    if (fd < 0) SYS_Error("Error opening %s", path);
    return fd;
}

void DISK_Close(i32 handle) {
    if (handle >= 0) PLAT_Close(handle);
}

void DISK_Seek(i32 handle, i32 offset) { PLAT_Seek(handle, (u32)offset); }

i32 DISK_Read(i32 handle, void* buffer, i32 count) { return PLAT_Read(handle, buffer, count); }

i32 DISK_Write(i32 handle, const void* buffer, i32 count) { return PLAT_Write(handle, buffer, count); }

i64 DISK_HandleSize(i32 handle) { return PLAT_HandleSize(handle); }

i32 DISK_LoadToZone(const char* name, void** data, u8 throughResources) {
    char path[RES_PATHSIZE];
    u32 offset = 0, length = 0;
    const char* openName = name;
    if (throughResources) {
        char upper[RES_PATHSIZE];
        COM_StrCopy(upper, name, sizeof(upper));
        if (!RES_Locate(path, &offset, &length, upper)) return -1;
        openName = path;
    }
    u64 size;
    i32 fd = OpenRegular(openName, &size);
    if (fd < 0) return -1;
    if (!throughResources) {
        if (size > INT_MAX - 1) {
            PLAT_Close(fd);
            SYS_Printf("DISK_LoadToZone: %s is too large.\n", name);
            return -1;
        }
        length = (u32)size;
    } else if ((u64)offset + length > size || length > (u32)INT_MAX - 1) {
        PLAT_Close(fd);
        SYS_Printf("DISK_LoadToZone: %s lies past the end of %s.\n", name, openName);
        return -1;
    }
    // A file that cannot fit is refused here rather than ending the program in the allocator.
    MM_Stats();
    if ((i64)length + 64 > (i64)mm_StatLargestRun) {
        PLAT_Close(fd);
        SYS_Printf("DISK_LoadToZone: no room for %s (%u bytes).\n", name, length);
        return -1;
    }
    u8* buffer = (u8*)MM_Malloc(length + 1, name);
    i32 got = !offset || PLAT_Seek(fd, offset) ? PLAT_Read(fd, buffer, (i32)length) : 0;
    PLAT_Close(fd);
    if (got != (i32)length) {
        MM_Free(buffer);
        SYS_Printf("DISK_LoadToZone: short read of %s.\n", name);
        return -1;
    }
    buffer[length] = 0;
    *data = buffer;
    return (i32)length;
}
