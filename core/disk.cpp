// Disk helpers: plain file handles, and whole files read into zone blocks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include "core/common.h"
#include "core/res.h"
#include "core/zone.h"
#include "host/sys.h"
#include "platform/platform.h"

// The path as it stands when that exists, else mapped without regard to case (game paths use
// backslashes and upper case).
static int OpenPath(const char* path, int flags, mode_t mode) {
    int fd = -1;
    if (!strchr(path, '\\')) fd = open(path, flags | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    char real[512];
    if (!PLAT_MapPath(path, real, sizeof(real))) return -1;
    return open(real, flags | O_CLOEXEC, mode);
}

// Opens a regular file for reading; directories and other kinds do not count as files. The open
// does not wait (a named pipe would block it until a writer came); reads on the file then block as
// usual.
static int OpenRegular(const char* path, i64* size) {
    int fd = OpenPath(path, O_RDONLY | O_NONBLOCK, 0);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        SYS_Error("Error fstating %s", path);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    *size = st.st_size;
    return fd;
}

i32 DISK_FileExists(const char* path) {
    i64 size;
    int fd = OpenRegular(path, &size);
    if (fd < 0) return 0;
    close(fd);
    return 1;
}

i32 DISK_OpenRead(const char* path, i32* handle) {
    i64 size;
    int fd = OpenRegular(path, &size);
    if (fd < 0) return -1;
    *handle = fd;
    return size > INT_MAX ? INT_MAX : (i32)size;
}

// A file this creates is readable and writable by everyone: the process's umask does not narrow
// it. A file that already exists keeps its permissions and is truncated.
i32 DISK_OpenWrite(const char* path) {
    int fd = OpenPath(path, O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
        fchmod(fd, 0666);
        return fd;
    }
    fd = OpenPath(path, O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) SYS_Error("Error opening %s", path);
    return fd;
}

void DISK_Close(i32 handle) {
    if (handle >= 0) close(handle);
}

void DISK_Seek(i32 handle, i32 offset) { lseek(handle, (off_t)(u32)offset, SEEK_SET); }

i32 DISK_Read(i32 handle, void* buffer, i32 count) {
    u8* p = (u8*)buffer;
    i32 done = 0;
    while (done < count) {
        ssize_t n = read(handle, p + done, (size_t)(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += (i32)n;
    }
    return done;
}

i32 DISK_Write(i32 handle, const void* buffer, i32 count) {
    const u8* p = (const u8*)buffer;
    i32 done = 0;
    while (done < count) {
        ssize_t n = write(handle, p + done, (size_t)(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += (i32)n;
    }
    return done;
}

i64 DISK_HandleSize(i32 handle) {
    struct stat st;
    if (fstat(handle, &st) != 0) return -1;
    return st.st_size;
}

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
    i64 size;
    int fd = OpenRegular(openName, &size);
    if (fd < 0) return -1;
    if (!throughResources) {
        if (size > INT_MAX - 1) {
            close(fd);
            SYS_Printf("DISK_LoadToZone: %s is too large.\n", name);
            return -1;
        }
        length = (u32)size;
    } else if ((i64)offset + (i64)length > size || length > (u32)INT_MAX - 1) {
        close(fd);
        SYS_Printf("DISK_LoadToZone: %s lies past the end of %s.\n", name, openName);
        return -1;
    }
    // A file that cannot fit is refused here rather than ending the program in the allocator.
    MM_Stats();
    if ((i64)length + 64 > (i64)mm_StatLargestRun) {
        close(fd);
        SYS_Printf("DISK_LoadToZone: no room for %s (%u bytes).\n", name, length);
        return -1;
    }
    u8* buffer = (u8*)MM_Malloc(length + 1, name);
    if (offset) lseek(fd, (off_t)offset, SEEK_SET);
    i32 got = DISK_Read(fd, buffer, (i32)length);
    close(fd);
    if (got != (i32)length) {
        MM_Free(buffer);
        SYS_Printf("DISK_LoadToZone: short read of %s.\n", name);
        return -1;
    }
    buffer[length] = 0;
    *data = buffer;
    return (i32)length;
}
