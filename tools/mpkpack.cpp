// mpkpack: builds a pack file from one or more directory trees.
//   mpkpack <directory> [<directory> ...] <pack file>
// Every non-empty file becomes an entry named by its path below its directory, upper case with
// backslashes; a file whose name holds a backslash is left out, as the engine leaves it out. The
// layout: a 48-byte header (a text label, the tag "MPK" at 35, the index offset and size at 40 and
// 44), the files' data, then the index of 64-byte entries (name, offset, length). Entries are
// sorted by name, so the same tree always gives the same pack.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>
#include "core/bytes.h"
#include "core/res.h"

namespace fs = std::filesystem;

static constexpr size_t NAME_SIZE = MPK_ENTRYNAMESIZE;

struct PackFile {
    std::string name;   // pack name: upper case, backslashes
    fs::path source;
    uint64_t size;
};

static std::string PackName(const fs::path& relative) {
    std::string name;
    for (const fs::path& part : relative) {
        if (!name.empty()) name += '\\';
        name += part.string();
    }
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return name;
}

static bool WriteAll(FILE* f, const void* data, size_t n) { return fwrite(data, 1, n, f) == n; }

// Adds every file below root; false when the tree cannot be read or a name is too long.
static bool CollectFiles(const fs::path& root, std::vector<PackFile>* files) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        fprintf(stderr, "mpkpack: %s is not a directory\n", root.string().c_str());
        return false;
    }
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        uint64_t size = it->file_size(ec);
        if (ec) break;
        const fs::path relative = fs::relative(it->path(), root);
        if (relative.string().find('\\') != std::string::npos) {
            // The backslash separates the folders of a pack name; the engine skips such files too.
            fprintf(stderr, "mpkpack: %s has a backslash in its name, left out\n", relative.string().c_str());
            continue;
        }
        std::string name = PackName(relative);
        if (size == 0) {
            fprintf(stderr, "mpkpack: %s is empty, left out\n", name.c_str());
            continue;
        }
        if (name.size() >= NAME_SIZE) {
            fprintf(stderr, "mpkpack: name longer than %zu characters: %s\n", NAME_SIZE - 1, name.c_str());
            return false;
        }
        files->push_back({name, it->path(), size});
    }
    if (ec) {
        fprintf(stderr, "mpkpack: cannot read %s: %s\n", root.string().c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: mpkpack <directory> [<directory> ...] <pack file>\n");
        return 2;
    }
    std::vector<PackFile> files;
    for (int i = 1; i < argc - 1; i++)
        if (!CollectFiles(argv[i], &files)) return 1;
    std::sort(files.begin(), files.end(), [](const PackFile& a, const PackFile& b) { return a.name < b.name; });
    for (size_t i = 1; i < files.size(); i++)
        if (files[i].name == files[i - 1].name) {
            fprintf(stderr, "mpkpack: two files named %s (names ignore case)\n", files[i].name.c_str());
            return 1;
        }

    const std::string outName = argv[argc - 1];
    const std::string tmpName = outName + ".tmp";
    FILE* out = fopen(tmpName.c_str(), "wb");
    if (!out) {
        fprintf(stderr, "mpkpack: cannot create %s\n", tmpName.c_str());
        return 1;
    }
    // The header, written again at the end once the index's place is known.
    static const char label[] = "Cindervale resource pack\r\n\x1a";
    static_assert(sizeof(label) - 1 <= MPK_TAGOFFSET, "label fits before the tag");
    ByteWriter header;
    BW_Bytes(&header, label, sizeof(label) - 1);
    BW_Zeros(&header, MPK_TAGOFFSET - BW_Pos(&header));
    BW_Bytes(&header, "MPK", MPK_TAGSIZE);
    BW_Zeros(&header, MPK_INDEXOFFSET - BW_Pos(&header));
    BW_U32(&header, 0);
    BW_U32(&header, 0);
    static_assert(MPK_INDEXOFFSET + 8 == MPK_HEADERSIZE, "the index fields end the header");
    bool ok = WriteAll(out, header.data.data(), header.data.size());

    ByteWriter index;
    uint64_t offset = MPK_HEADERSIZE;
    std::vector<char> buffer(1 << 16);
    for (size_t i = 0; ok && i < files.size(); i++) {
        const PackFile& pf = files[i];
        if (offset + pf.size > UINT32_MAX) {
            fprintf(stderr, "mpkpack: pack would exceed 4 GB at %s\n", pf.name.c_str());
            ok = false;
            break;
        }
        FILE* in = fopen(pf.source.string().c_str(), "rb");
        if (!in) {
            fprintf(stderr, "mpkpack: cannot open %s\n", pf.source.string().c_str());
            ok = false;
            break;
        }
        uint64_t copied = 0;
        size_t n;
        while (ok && (n = fread(buffer.data(), 1, buffer.size(), in)) > 0) {
            ok = WriteAll(out, buffer.data(), n);
            copied += n;
        }
        fclose(in);
        if (ok && copied != pf.size) {
            fprintf(stderr, "mpkpack: %s changed while it was read\n", pf.source.string().c_str());
            ok = false;
        }
        BW_Field(&index, pf.name.c_str(), MPK_ENTRYNAMESIZE);
        BW_U32(&index, (uint32_t)offset);
        BW_U32(&index, (uint32_t)pf.size);
        offset += pf.size;
    }
    if (ok && offset + index.data.size() > UINT32_MAX) {
        fprintf(stderr, "mpkpack: pack would exceed 4 GB\n");
        ok = false;
    }
    if (ok) ok = WriteAll(out, index.data.data(), index.data.size());
    if (ok) {
        BW_PatchU32(&header, MPK_INDEXOFFSET, (uint32_t)offset);
        BW_PatchU32(&header, MPK_INDEXOFFSET + 4, BW_Pos(&index));
        ok = fseek(out, 0, SEEK_SET) == 0 && WriteAll(out, header.data.data(), header.data.size());
    }
    if (fclose(out) != 0) ok = false;
    if (!ok || rename(tmpName.c_str(), outName.c_str()) != 0) {
        fprintf(stderr, "mpkpack: writing %s failed\n", outName.c_str());
        remove(tmpName.c_str());
        return 1;
    }
    printf("mpkpack: %s: %zu files, %llu bytes\n", outName.c_str(), files.size(),
           (unsigned long long)(offset + index.data.size()));
    return 0;
}
