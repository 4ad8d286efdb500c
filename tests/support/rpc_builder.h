// Builds script object files for tests and fuzz seeds through the shared writer, without the
// assembler: code bytes at known offsets and a symbol table laid out section by section.
#pragma once
#include <initializer_list>
#include <string>
#include <vector>
#include "core/bytes.h"

namespace cinder {

struct RpcSymbol {
    std::string name;
    u32 code;
    u16 module;
};
struct RpcPrim {
    std::string name;
    u8 argc;
};
struct RpcNatural {
    std::string name;
    u8 type;
};

struct RpcFile {
    u32 major = 2, minor = 17;
    std::vector<u8> code;   // the code region, from offset 20
    std::vector<RpcSymbol> services, routines;
    std::vector<RpcPrim> prims;
    std::vector<RpcNatural> nats;
    u32 globals = 0;
    std::vector<std::string> strings;

    // The file offset the next code byte gets.
    u32 Here() const { return 20 + (u32)code.size(); }
    RpcFile& Bytes(std::initializer_list<u8> b) {
        code.insert(code.end(), b);
        return *this;
    }
    RpcFile& I16(i32 v) { return Bytes({(u8)v, (u8)(v >> 8)}); }
    RpcFile& I32(i32 v) { return Bytes({(u8)v, (u8)(v >> 8), (u8)(v >> 16), (u8)(v >> 24)}); }
    RpcFile& F32(f32 f) {
        u32 w;
        memcpy(&w, &f, 4);
        return I32((i32)w);
    }
    // Pads with NOPs up to a file offset.
    RpcFile& At(u32 offset) {
        while (Here() < offset) code.push_back(0);
        return *this;
    }
    // A jump-like opcode with an i16 displacement to target, relative to the displacement field.
    RpcFile& Jump(u8 op, u32 target) {
        Bytes({op});
        return I16((i32)target - (i32)Here());
    }
    // A routine header here, declared under name.
    RpcFile& Routine(const std::string& name, u8 frame, u8 argc) {
        routines.push_back({name, Here(), 0});
        return Bytes({frame, argc});
    }
    RpcFile& Service(const std::string& name, u8 frame) {
        services.push_back({name, Here(), 0});
        return Bytes({frame});
    }

    // Where each section of the symbol table starts, filled by Build.
    struct Layout {
        u32 symbols, routines, prims, nats, recordSize, globals, strings, stringBytes;
    };

    std::vector<u8> Build(Layout* layout = nullptr) const {
        ByteWriter w;
        BW_Bytes(&w, "RCC-OBJ", 8);
        BW_U32(&w, major);
        BW_U32(&w, minor);
        BW_U32(&w, 20 + (u32)code.size());
        BW_Bytes(&w, code.data(), code.size());
        Layout L{};
        L.symbols = BW_Pos(&w);
        for (i32 s = 0; s < 2; s++) {
            if (s) L.routines = BW_Pos(&w);
            const auto& list = s ? routines : services;
            BW_U32(&w, (u32)list.size());
            for (const RpcSymbol& e : list) {
                BW_Name(&w, e.name.c_str());
                BW_U32(&w, e.code);
                BW_U16(&w, e.module);
            }
        }
        L.prims = BW_Pos(&w);
        BW_U32(&w, (u32)prims.size());
        for (const RpcPrim& p : prims) {
            BW_Name(&w, p.name.c_str());
            BW_U16(&w, 0);
            BW_U8(&w, p.argc);
        }
        L.nats = BW_Pos(&w);
        BW_U32(&w, (u32)nats.size());
        for (const RpcNatural& n : nats) {
            BW_Name(&w, n.name.c_str());
            BW_U8(&w, n.type);
        }
        L.recordSize = BW_Pos(&w);
        BW_U32(&w, 432);
        L.globals = BW_Pos(&w);
        BW_U32(&w, globals);
        L.strings = BW_Pos(&w);
        BW_U32(&w, (u32)strings.size());
        u32 text = BW_Pos(&w) + 4 * (u32)strings.size();
        L.stringBytes = text;
        for (const std::string& s : strings) {
            BW_U32(&w, text);
            text += (u32)s.size() + 1;
        }
        for (const std::string& s : strings) BW_Name(&w, s.c_str());
        if (layout) *layout = L;
        return w.data;
    }
};

}  // namespace cinder
