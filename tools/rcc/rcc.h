// The script compiler behind the rcc tool: the game's script language (docs/script-language.md) to
// one object file, through the assembler's source text.
#pragma once
#include <functional>
#include <string>
#include <vector>
#include "core/types.h"

namespace rcc {

struct Source {
    std::string name;   // for diagnostics; its base name is the module name of what it defines
    std::string text;
};

struct Options {
    // When set, a declared primitive it does not know (by its lower-cased name, as the engine binds
    // them) is warned of: calls of it would do nothing in the game.
    std::function<bool(const std::string& lowerName)> primitiveKnown;
};

// Sources to one object file. Diagnostics ("FILE:LINE:COL: error: TEXT\n", warnings alike) go to
// diagnostics; false when there was any error, and then object is left alone. assembly, when given,
// receives the assembler source the object was built from, one text per source file.
bool Compile(const std::vector<Source>& sources, std::vector<u8>* object, std::string* diagnostics,
             std::vector<std::string>* assembly = nullptr, const Options& options = {});

}  // namespace rcc
