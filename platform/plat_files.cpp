// Game paths on a case-sensitive file system: backslashes become '/', and each component is
// matched without regard to case against what exists, so data made on any system is found.
#include <dirent.h>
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
        } else if (*pat == '?' || (*pat && tolower((u8)*pat) == tolower((u8)*name))) {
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
        struct stat st;
        bool isDir = stat(full, &st) == 0 && S_ISDIR(st.st_mode);
        fn(e->d_name, isDir, user);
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

bool PLAT_RemoveFile(const char* path) {
    char real[4096];
    if (!PLAT_MapPath(path, real, sizeof(real))) return false;
    return unlink(real) == 0;
}

bool PLAT_FileExists(const char* path) {
    char real[4096];
    if (!PLAT_MapPath(path, real, sizeof(real))) return false;
    return access(real, F_OK) == 0;
}
