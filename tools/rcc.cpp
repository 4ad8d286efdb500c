// rcc: the script compiler.
//   rcc -o scripts.rpc SOURCE...     compile the sources into one object file
//   rcc -S DIR -o scripts.rpc SOURCE...   also write each source's assembler text to DIR/NAME.pcasm
//
// The language is described in docs/script-language.md. Diagnostics read "FILE:LINE:COL: error: TEXT"
// (warnings alike; one is a primitive the engine does not register); with any error nothing is
// written. The sources share one set of names: every declaration is visible in every file, whatever
// the order. The same sources give the same bytes.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "core/common.h"
#include "core/console.h"
#include "core/zone.h"
#include "script/pc.h"
#include "tools/rcc/rcc.h"
#include "tools/tool_text.h"

namespace {

using tooltext::WriteFile;

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = base.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

// The engine's own primitive registry, so that a declaration of a name it lacks is warned of.
bool EngineKnows(const std::string& lowerName) {
    static bool started = false;
    if (!started) {
        started = true;
        static char arg0[] = "rcc", arg1[] = "-maxmem", arg2[] = "16";
        static char* argv[] = {arg0, arg1, arg2, nullptr};
        COM_InitArgv(3, argv);
        MM_Init();
        ClearMainZone();
        CON_Init();
        PC_InitMachine(nullptr);
    }
    return PC_FindPrimary(lowerName.c_str());
}

int Usage() {
    fprintf(stderr, "usage: rcc [-S DIR] -o OBJECT SOURCE...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out, asmDir;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "-o") && i + 1 < argc) out = argv[++i];
        else if (!strcmp(argv[i], "-S") && i + 1 < argc) asmDir = argv[++i];
        else if (argv[i][0] == '-' && argv[i][1]) return Usage();
        else inputs.push_back(argv[i]);
    }
    if (inputs.empty() || out.empty()) return Usage();
    std::vector<rcc::Source> sources;
    if (!tooltext::ReadSources(inputs, &sources)) return 1;
    std::vector<u8> object;
    std::string diagnostics;
    std::vector<std::string> assembly;
    rcc::Options options;
    options.primitiveKnown = EngineKnows;
    bool ok = rcc::Compile(sources, &object, &diagnostics, &assembly, options);
    fputs(diagnostics.c_str(), stderr);
    if (!ok) {
        fprintf(stderr, "rcc: %s not written\n", out.c_str());
        return 1;
    }
    if (!asmDir.empty())
        for (size_t i = 0; i < inputs.size(); i++) {
            std::string path = asmDir + "/" + BaseName(inputs[i]) + ".pcasm";
            if (!WriteFile(path, assembly[i].data(), assembly[i].size())) {
                fprintf(stderr, "rcc: cannot write %s\n", path.c_str());
                return 1;
            }
        }
    if (!WriteFile(out, object.data(), object.size())) {
        fprintf(stderr, "rcc: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
