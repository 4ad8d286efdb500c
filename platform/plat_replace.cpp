// Replacing a file through a scratch file beside it and a rename.
#include "platform/plat_replace.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include "platform/platform.h"

static bool Fail(char* why, size_t whySize, const char* what, int err) {
    if (whySize) snprintf(why, whySize, "%s: %s", what, strerror(err));
    return false;
}

// A path that is a symbolic link becomes the path of the file it leads to: the player's link stays
// a link, and the new file is made and renamed beside its target.
static bool FollowLinks(char* path, size_t size) {
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        char target[4096];
        ssize_t n = readlink(path, target, sizeof(target) - 1);
        if (n <= 0) return false;
        target[n] = 0;
        std::string next = target;
        if (target[0] != '/') {
            const char* slash = strrchr(path, '/');
            if (slash) next = std::string(path, (size_t)(slash - path) + 1) + target;
        }
        if (next.size() >= size) return false;
        memcpy(path, next.c_str(), next.size() + 1);
    }
    return false;
}

bool PLAT_ReplaceFile(const char* gamePath, const void* data, size_t size, char* why, size_t whySize) {
    if (whySize) why[0] = 0;
    char real[4096], scratch[4096 + 8];
    if (!PLAT_MapPath(gamePath, real, sizeof(real)) || !*real) return Fail(why, whySize, "path", ENAMETOOLONG);
    if (!FollowLinks(real, sizeof(real))) return Fail(why, whySize, "link", ELOOP);
    snprintf(scratch, sizeof(scratch), "%s.tmp", real);
    // The scratch file keeps the old file's permissions; a new one gets the usual ones.
    mode_t mode = 0666;
    struct stat old;
    if (stat(real, &old) == 0) {
        // A pipe, a device or a directory of the player's stays what it is: never replaced by a file.
        if (!S_ISREG(old.st_mode)) {
            if (whySize) snprintf(why, whySize, "not a regular file, left as it is");
            return false;
        }
        mode = old.st_mode & 07777;
    }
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
