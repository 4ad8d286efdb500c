// The script compiler behind the rcc tool: the game's script language (docs/script-language.md) to
// one object file, through the assembler's source text.
#pragma once
#include <string>
#include <vector>
#include "core/types.h"

namespace rcc {

struct Source {
    std::string name;   // for diagnostics; its base name is the module name of what it defines
    std::string text;
};

// Sources to one object file. Diagnostics ("FILE:LINE:COL: error: TEXT\n", warnings alike) go to
// diagnostics; false when there was any error, and then object is left alone. assembly, when given,
// receives the assembler source the object was built from, one text per source file.
bool Compile(const std::vector<Source>& sources, std::vector<u8>* object, std::string* diagnostics,
             std::vector<std::string>* assembly = nullptr);

}  // namespace rcc
