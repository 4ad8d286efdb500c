// Replacing a file through a scratch file beside it and a rename.
#include "platform/plat_replace.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include "platform/platform.h"

static bool Fail(char* why, size_t whySize, const char* what, int err) {
    if (whySize) snprintf(why, whySize, "%s: %s", what, strerror(err));
    return false;
}

bool PLAT_ReplaceFile(const char* gamePath, const void* data, size_t size, char* why, size_t whySize) {
    if (whySize) why[0] = 0;
    char real[4096], scratch[4096 + 8];
    if (!PLAT_MapPath(gamePath, real, sizeof(real)) || !*real) return Fail(why, whySize, "path", ENAMETOOLONG);
    snprintf(scratch, sizeof(scratch), "%s.tmp", real);
    // The scratch file keeps the old file's permissions; a new one gets the usual ones.
    mode_t mode = 0666;
    struct stat old;
    if (stat(real, &old) == 0 && S_ISREG(old.st_mode)) mode = old.st_mode & 07777;
    int fd = open(scratch, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return Fail(why, whySize, "create", errno);
    const char* p = (const char*)data;
    size_t left = size;
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int err = n < 0 ? errno : ENOSPC;
            close(fd);
            unlink(scratch);
            return Fail(why, whySize, "write", err);
        }
        p += n;
        left -= (size_t)n;
    }
    // The data must be on the disk before the old file goes.
    if (fsync(fd) != 0) {
        int err = errno;
        close(fd);
        unlink(scratch);
        return Fail(why, whySize, "sync", err);
    }
    if (close(fd) != 0) {
        int err = errno;
        unlink(scratch);
        return Fail(why, whySize, "close", err);
    }
    if (rename(scratch, real) != 0) {
        int err = errno;
        unlink(scratch);
        return Fail(why, whySize, "rename", err);
    }
    return true;
}
