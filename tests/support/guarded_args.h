// Argument words that end where readable memory ends: a primitive reading a word past the ones it
// was passed touches a guard page and stops the process, in any build.
#pragma once
#include <sys/mman.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include "core/common.h"

namespace cinder {

class GuardedArgs {
public:
    GuardedArgs() : page_((size_t)sysconf(_SC_PAGESIZE)) {
        void* m = mmap(nullptr, 4 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) abort();
        base_ = (u8*)m;
        if (mprotect(base_ + page_, page_, PROT_NONE) || mprotect(base_ + 3 * page_, page_, PROT_NONE)) abort();
    }
    ~GuardedArgs() { munmap(base_, 4 * page_); }
    GuardedArgs(const GuardedArgs&) = delete;
    GuardedArgs& operator=(const GuardedArgs&) = delete;

    // Copies of n words (n at most a page of them) that end at a guard.
    u32* Words(const u32* words, i32 n) { return Place(base_ + page_, words, n); }
    u32* Tags(const u32* tags, i32 n) { return Place(base_ + 3 * page_, tags, n); }

private:
    static u32* Place(u8* end, const u32* from, i32 n) {
        u32* at = (u32*)end - n;
        if (n > 0) memcpy(at, from, 4 * (size_t)n);
        return at;
    }
    size_t page_;
    u8* base_ = nullptr;
};

}  // namespace cinder
