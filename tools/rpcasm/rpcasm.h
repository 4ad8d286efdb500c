// The script assembler and disassembler behind the rpcasm tool (tools/rpcasm.cpp describes the
// source syntax), for the tool and for the tests that check it.
#pragma once
#include <string>
#include <vector>
#include "core/types.h"

namespace rpcasm {

struct Source {
    std::string name;   // for error lines; its base name is the default module name
    std::string text;
};

// Sources to one object file; false with every error, "NAME:LINE: error: TEXT\n", in errors.
bool Assemble(const std::vector<Source>& sources, std::vector<u8>* object, std::string* errors);

// An object file back to source that assembles to the same bytes. The file is read through the
// engine's own loader: false when it refuses it; messages gets the loader's console lines and notes.
bool Disassemble(const std::vector<u8>& object, std::string* source, std::vector<std::string>* messages);

}  // namespace rpcasm
