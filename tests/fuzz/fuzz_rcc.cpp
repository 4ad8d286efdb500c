// Fuzzes the script compiler with random source text (a 0xFF byte starts the next of up to three
// files): no crash, no hang, every diagnostic a placed line; what compiles, the engine loads, and the
// same sources give the same bytes.
#include "fuzz_support.h"
#include <cstring>
#include <string>
#include <vector>
#include "script/pc.h"
#include "tools/rcc/rcc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        started = true;
        FuzzStartCore("fuzz_rcc");
    }
    std::vector<rcc::Source> sources(1, {"a.rc", ""});
    for (size_t i = 0; i < size; i++) {
        if (data[i] == 0xFF && sources.size() < 3) sources.push_back({std::string(1, (char)('a' + sources.size())) + ".rc", ""});
        else sources.back().text += (char)data[i];
    }
    std::vector<u8> object;
    std::string diagnostics;
    bool ok = rcc::Compile(sources, &object, &diagnostics);
    FuzzExpect(diagnostics.find("internal error") == std::string::npos, "the compiled code assembles");
    for (size_t at = 0; at < diagnostics.size();) {
        size_t end = diagnostics.find('\n', at);
        FuzzExpect(end != std::string::npos, "diagnostics end their lines");
        std::string line = diagnostics.substr(at, end - at);
        FuzzExpect(line.find(".rc:") != std::string::npos && (line.find(": error: ") != std::string::npos ||
                                                             line.find(": warning: ") != std::string::npos),
                   "a diagnostic names its place");
        at = end + 1;
    }
    if (!ok) return 0;
    std::vector<u8> again;
    std::string more;
    FuzzExpect(rcc::Compile(sources, &again, &more) && again == object, "the same sources give the same bytes");
    static std::vector<u8> image;
    image = object;
    FuzzExpect(PC_ParseObject(image.data(), (u32)image.size()), "the engine loads what the compiler writes");
    PC_UnloadObject();
    return 0;
}
