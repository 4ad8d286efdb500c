// Fuzzes the script assembler and disassembler. An input starting with 0 is an object file: when the
// engine's loader accepts it, its disassembly must assemble, to the same bytes when its strings are
// laid out as the assembler lays them, else to a file that disassembles to the same source. Any other
// input is source text: when it assembles, the engine must accept the result, and its disassembly
// must assemble to the same bytes.
#include "fuzz_support.h"
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "tools/rpcasm/rpcasm.h"

static std::vector<u8> Reassemble(const std::string& source) {
    std::vector<u8> object;
    std::string errors;
    bool ok = rpcasm::Assemble({{"d.pcasm", source}}, &object, &errors);
    if (!ok) fprintf(stderr, "%s", errors.c_str());
    FuzzExpect(ok, "a disassembly assembles");
    return object;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        started = true;
        FuzzStartCore("fuzz_rpcasm");
    }
    if (size == 0) return 0;
    std::string source;
    std::vector<std::string> messages;
    if (data[0] == 0) {
        std::vector<u8> object(data + 1, data + size);
        if (!rpcasm::Disassemble(object, &source, &messages)) return 0;
        std::vector<u8> again = Reassemble(source);
        bool canonical = true;
        for (const std::string& m : messages) canonical &= m.find("laid out otherwise") == std::string::npos;
        if (canonical) {
            FuzzExpect(again == object, "the same bytes again");
        } else {
            std::string second;
            messages.clear();
            FuzzExpect(rpcasm::Disassemble(again, &second, &messages), "the reassembled file loads");
            FuzzExpect(second == source, "the reassembled file disassembles alike");
        }
        return 0;
    }
    std::vector<u8> object;
    std::string errors;
    if (!rpcasm::Assemble({{"f.pcasm", std::string((const char*)data + 1, size - 1)}}, &object, &errors)) return 0;
    FuzzExpect(rpcasm::Disassemble(object, &source, &messages), "the engine loads what the assembler writes");
    FuzzExpect(Reassemble(source) == object, "source to bytes to source to the same bytes");
    return 0;
}
