// Replacing a file through a scratch file beside it and a rename.
#include "platform/plat_replace.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include "platform/plat_udp.h"
#include "platform/platform.h"

static bool Fail(char* why, size_t whySize, const char* what, int err) {
    if (whySize) snprintf(why, whySize, "%s: %s", what, strerror(err));
    return false;
}

static bool NotRegular(char* why, size_t whySize) {
    if (whySize) snprintf(why, whySize, "not a regular file, left as it is");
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

// Six letters no one can guess, so that no pipe or link can be laid in wait under the name.
static void RandomTag(char out[7]) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static unsigned counter = 0;
    unsigned char bytes[6];
    if (!PLAT_RandomBytes(bytes, sizeof(bytes))) {
        struct timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        unsigned long v = (unsigned long)ts.tv_nsec ^ ((unsigned long)getpid() << 16) ^ (counter++ * 2654435761u);
        for (unsigned char& b : bytes) b = (unsigned char)(v >>= 5);
    }
    for (int i = 0; i < 6; i++) out[i] = letters[bytes[i] % (sizeof(letters) - 1)];
    out[6] = 0;
}

bool PLAT_ResolveLinks(const char* gamePath, char* out, size_t outSize) {
    return PLAT_MapPath(gamePath, out, outSize) && *out && FollowLinks(out, outSize);
}

bool PLAT_BeginReplace(const char* gamePath, PlatReplacement* r, char* why, size_t whySize) {
    if (whySize) why[0] = 0;
    r->fd = -1;
    r->scratch[0] = 0;
    if (!PLAT_MapPath(gamePath, r->target, sizeof(r->target)) || !*r->target)
        return Fail(why, whySize, "path", ENAMETOOLONG);
    if (!FollowLinks(r->target, sizeof(r->target))) return Fail(why, whySize, "link", ELOOP);
    struct stat old;
    const bool hadOld = lstat(r->target, &old) == 0;
    // A pipe, a device or a directory of the player's stays what it is: never replaced by a file.
    if (hadOld && !S_ISREG(old.st_mode)) return NotRegular(why, whySize);
    // Always a new file: O_EXCL neither opens nor follows anything that is already there.
    int fd = -1, err = EEXIST;
    for (int tries = 0; tries < 16 && fd < 0 && err == EEXIST; tries++) {
        char tag[7];
        RandomTag(tag);
        if (snprintf(r->scratch, sizeof(r->scratch), "%s.%s.tmp", r->target, tag) >= (int)sizeof(r->scratch))
            return Fail(why, whySize, "path", ENAMETOOLONG);
        fd = open(r->scratch, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        err = fd < 0 ? errno : 0;
    }
    if (fd < 0) {
        r->scratch[0] = 0;
        return Fail(why, whySize, "create", err);
    }
    // The new file keeps the old one's permissions.
    if (hadOld && fchmod(fd, old.st_mode & 07777) != 0) {
        err = errno;
        close(fd);
        unlink(r->scratch);
        r->scratch[0] = 0;
        return Fail(why, whySize, "create", err);
    }
    r->fd = fd;
    return true;
}

void PLAT_AbandonReplace(PlatReplacement* r) {
    if (r->fd >= 0) close(r->fd);
    if (r->scratch[0]) unlink(r->scratch);
    r->fd = -1;
    r->scratch[0] = 0;
}

static bool Abandon(PlatReplacement* r, char* why, size_t whySize, const char* what, int err) {
    PLAT_AbandonReplace(r);
    return Fail(why, whySize, what, err);
}

bool PLAT_ReplaceWrite(PlatReplacement* r, const void* data, size_t size, char* why, size_t whySize) {
    if (r->fd < 0) return Fail(why, whySize, "write", EBADF);
    const char* p = (const char*)data;
    size_t left = size;
    while (left > 0) {
        ssize_t n = write(r->fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Abandon(r, why, whySize, "write", n < 0 ? errno : ENOSPC);
        p += n;
        left -= (size_t)n;
    }
    return true;
}

bool PLAT_FinishReplace(PlatReplacement* r, char* why, size_t whySize) {
    if (r->fd < 0) return Fail(why, whySize, "write", EBADF);
    // The data must be on the disk before the old file goes.
    if (fsync(r->fd) != 0) return Abandon(r, why, whySize, "sync", errno);
    const int fd = r->fd;
    r->fd = -1;
    if (close(fd) != 0) return Abandon(r, why, whySize, "close", errno);
    // What took the file's place while it was written (a pipe, a directory) is not renamed over.
    struct stat now;
    if (lstat(r->target, &now) == 0 && !S_ISREG(now.st_mode)) {
        PLAT_AbandonReplace(r);
        return NotRegular(why, whySize);
    }
    if (rename(r->scratch, r->target) != 0) return Abandon(r, why, whySize, "rename", errno);
    r->scratch[0] = 0;
    return true;
}

bool PLAT_ReplaceFile(const char* gamePath, const void* data, size_t size, char* why, size_t whySize) {
    PlatReplacement r;
    return PLAT_BeginReplace(gamePath, &r, why, whySize) && PLAT_ReplaceWrite(&r, data, size, why, whySize) &&
           PLAT_FinishReplace(&r, why, whySize);
}
