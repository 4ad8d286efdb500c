// Files and directories. Game paths on a case-sensitive file system: backslashes become '/', and
// each component is matched without regard to case against what exists, so data made on any system
// is found. Opens never wait: a named pipe or a device is refused instead of blocking the caller.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include "platform/platform.h"

// Finds the entry of dir whose name equals name without regard to case; copies it into out.
static bool MatchComponent(const char* dir, const char* name, char* out, size_t outSize) {
    DIR* d = opendir(*dir ? dir : ".");
    if (!d) return false;
    bool found = false;
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name) == 0) {
            snprintf(out, outSize, "%s", e->d_name);
            found = true;
            if (strcmp(e->d_name, name) == 0) break;  // an exact match wins
        }
    }
    closedir(d);
    return found;
}

bool PLAT_MapPath(const char* gamePath, char* out, size_t outSize) {
    if (!outSize) return false;
    char path[4096];
    size_t len = strlen(gamePath);
    if (len >= sizeof(path)) return false;
    for (size_t i = 0; i <= len; i++) path[i] = gamePath[i] == '\\' ? '/' : gamePath[i];

    char result[4096];
    size_t n = 0;
    result[0] = 0;
    const char* p = path;
    if (*p == '/') {
        result[n++] = '/';
        result[n] = 0;
        while (*p == '/') p++;
    }
    bool exists = true;  // the prefix built so far exists on disk
    while (*p) {
        const char* end = strchr(p, '/');
        size_t clen = end ? (size_t)(end - p) : strlen(p);
        char comp[1024];
        if (clen >= sizeof(comp)) return false;
        memcpy(comp, p, clen);
        comp[clen] = 0;
        char actual[1024];
        snprintf(actual, sizeof(actual), "%s", comp);
        if (exists && strcmp(comp, ".") && strcmp(comp, "..")) {
            char probe[4096];
            if (snprintf(probe, sizeof(probe), "%s%s", result, comp) >= (int)sizeof(probe)) return false;
            struct stat st;
            if (stat(probe, &st) != 0) {
                if (!MatchComponent(result, comp, actual, sizeof(actual))) exists = false;
            }
        }
        size_t alen = strlen(actual);
        if (n + alen + 2 > sizeof(result)) return false;
        memcpy(result + n, actual, alen);
        n += alen;
        p += clen;
        while (*p == '/') p++;
        if (*p || (end && !*p)) result[n++] = '/';
        result[n] = 0;
    }
    if (n + 1 > outSize) return false;
    memcpy(out, result, n + 1);
    return true;
}

// '*' matches any run of characters, '?' any one; letters compare without regard to case. A pattern
// ending in ".*" also takes names without an extension, so that "*.*" lists every entry.
static bool WildMatch(const char* pat, const char* name) {
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pat == '*') {
            star = pat++;
            resume = name;
        } else if (*pat == '?' || (*pat && tolower((uint8_t)*pat) == tolower((uint8_t)*name))) {
            pat++;
            name++;
        } else if (star) {
            pat = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pat == '*') pat++;
    return *pat == 0 || (pat[0] == '.' && pat[1] == '*' && pat[2] == 0);
}

static void InfoOf(const struct stat& st, PlatFileInfo* info) {
    info->kind = S_ISREG(st.st_mode) ? PPATH_FILE : S_ISDIR(st.st_mode) ? PPATH_DIR : PPATH_OTHER;
    info->size = S_ISREG(st.st_mode) && st.st_size > 0 ? (uint64_t)st.st_size : 0;
    info->device = (uint64_t)st.st_dev;
    info->inode = (uint64_t)st.st_ino;
}

// The path as it stands when that exists, else mapped without regard to case.
static bool RealPath(const char* path, char* real, size_t realSize) {
    struct stat st;
    if (!strchr(path, '\\') && lstat(path, &st) == 0) return snprintf(real, realSize, "%s", path) < (int)realSize;
    return PLAT_MapPath(path, real, realSize);
}

bool PLAT_PathInfo(const char* path, PlatFileInfo* info) {
    *info = PlatFileInfo{};
    char real[4096];
    struct stat st;
    if (!RealPath(path, real, sizeof(real)) || lstat(real, &st) != 0) return false;
    info->link = S_ISLNK(st.st_mode);
    if (info->link && stat(real, &st) != 0) {   // a dangling link is nothing to open
        info->kind = PPATH_OTHER;
        return true;
    }
    InfoOf(st, info);
    return true;
}

// Opens without waiting and keeps only regular files; the handle then blocks on reads as usual.
static int32_t OpenRegular(const char* path, int flags, uint64_t* size) {
    char real[4096];
    if (!RealPath(path, real, sizeof(real))) return PFILE_MISSING;
    int fd = open(real, flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EISDIR) return PFILE_DIRECTORY;
        if (errno == ENXIO) return PFILE_NOTREGULAR;   // a pipe without a reader, opened for writing
        return PFILE_MISSING;
    }
    struct stat st;
    int32_t refusal = 0;
    if (fstat(fd, &st) != 0) refusal = PFILE_FAILED;
    else if (S_ISDIR(st.st_mode)) refusal = PFILE_DIRECTORY;
    else if (!S_ISREG(st.st_mode)) refusal = PFILE_NOTREGULAR;
    else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) refusal = PFILE_FAILED;
    if (refusal) {
        close(fd);
        return refusal;
    }
    if (size) *size = (uint64_t)st.st_size;
    return fd;
}

int32_t PLAT_OpenRead(const char* path, uint64_t* size) {
    *size = 0;
    return OpenRegular(path, O_RDONLY, size);
}

int32_t PLAT_OpenWrite(const char* path) {
    int32_t fd = OpenRegular(path, O_RDWR | O_CREAT | O_EXCL, nullptr);
    if (fd >= 0) {
        fchmod(fd, 0666);
        return fd;
    }
    if (fd == PFILE_DIRECTORY || fd == PFILE_NOTREGULAR) return fd;
    // It exists (or cannot be made): truncated only once it is known to be a regular file.
    fd = OpenRegular(path, O_RDWR, nullptr);
    if (fd >= 0 && ftruncate(fd, 0) != 0) {
        close(fd);
        return PFILE_FAILED;
    }
    return fd;
}

bool PLAT_Close(int32_t handle) { return handle >= 0 && close(handle) == 0; }

bool PLAT_Seek(int32_t handle, uint64_t offset) { return lseek(handle, (off_t)offset, SEEK_SET) == (off_t)offset; }

// A transfer of count bytes in as many calls as it takes.
template <typename Call>
static int32_t Transfer(int32_t count, Call call) {
    int32_t done = 0;
    while (done < count) {
        ssize_t n = call(done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += (int32_t)n;
    }
    return done;
}

int32_t PLAT_Read(int32_t handle, void* buffer, int32_t count) {
    uint8_t* p = (uint8_t*)buffer;
    return Transfer(count, [&](int32_t done) { return read(handle, p + done, (size_t)(count - done)); });
}

int32_t PLAT_Write(int32_t handle, const void* buffer, int32_t count) {
    const uint8_t* p = (const uint8_t*)buffer;
    return Transfer(count, [&](int32_t done) { return write(handle, p + done, (size_t)(count - done)); });
}

int64_t PLAT_HandleSize(int32_t handle) {
    struct stat st;
    if (fstat(handle, &st) != 0) return -1;
    return st.st_size;
}

bool PLAT_Rename(const char* from, const char* to) {
    char realFrom[4096], realTo[4096];
    if (!RealPath(from, realFrom, sizeof(realFrom)) || !RealPath(to, realTo, sizeof(realTo))) return false;
    return rename(realFrom, realTo) == 0;
}

// Entries are told by lstat, so that a link is known as one; what it points to gives its kind.
bool PLAT_ListDir(const char* dir, const char* pattern, PlatDirFn fn, void* user) {
    char real[4096];
    if (!PLAT_MapPath(dir, real, sizeof(real))) return false;
    DIR* d = opendir(*real ? real : ".");
    if (!d) return false;
    while (dirent* e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        if (pattern && !WildMatch(pattern, e->d_name)) continue;
        char full[4096 + 260];
        snprintf(full, sizeof(full), "%s/%s", *real ? real : ".", e->d_name);
        PlatFileInfo info{};
        struct stat st;
        if (lstat(full, &st) == 0) {
            info.link = S_ISLNK(st.st_mode);
            if (!info.link || stat(full, &st) == 0) InfoOf(st, &info);
            else info.kind = PPATH_OTHER;
        }
        fn(e->d_name, &info, user);
    }
    closedir(d);
    return true;
}

bool PLAT_MakeDir(const char* path) {
    char real[4096];
    if (!PLAT_MapPath(path, real, sizeof(real))) return false;
    if (mkdir(real, 0777) == 0) return true;
    struct stat st;
    return errno == EEXIST && stat(real, &st) == 0 && S_ISDIR(st.st_mode);
}

bool PLAT_RemoveDir(const char* path) {
    char real[4096];
    if (!PLAT_MapPath(path, real, sizeof(real))) return false;
    return rmdir(real) == 0;
}

bool PLAT_RemoveFile(const char* path) {
    char real[4096];
    if (!PLAT_MapPath(path, real, sizeof(real))) return false;
    return unlink(real) == 0;
}
