// Shared set-up of the script machine tests: the machine started once, a fresh actor pool and
// message pool per test, and an object file built in memory and parsed in place.
#pragma once
#include <gtest/gtest.h>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "core/console.h"
#include "game/game.h"
#include "host/host.h"
#include "script/pc.h"
#include "support/cinder_test.h"
#include "support/rpc_builder.h"

namespace cinder {

// The opcode of a mnemonic (CALLE is the one without a name in the table).
inline u8 OP(const char* name) {
    if (!strcmp(name, "CALLE")) return 137;
    for (u8 i = 0; PC_OpNames[i]; i++)
        if (!strcmp(PC_OpNames[i], name)) return i;
    ADD_FAILURE() << "no opcode " << name;
    return 0;
}

inline u32 Bits(f32 f) { return std::bit_cast<u32>(f); }
inline f32 AsFloat(u32 w) { return std::bit_cast<f32>(w); }

class VmTest : public ::testing::Test {
public:
    // A value of the evaluation stack: (tag, word).
    struct Value {
        u32 tag, word;
        bool operator==(const Value&) const = default;
    };

protected:
    std::vector<u8> image;
    i32 actor = -1;   // an actor with no script, SELF of the runs

    void SetUp() override {
        InstallFatalHook();
        StartCore(16);
        CON_AddVariable(&host_CurrentTime, "CurrentTime", 0, 0);
        PC_InitMachine(nullptr);
        A_InitActors();
        PC_ClearMessages();
        SetTime(10.0f);
        actor = A_SpawnActor(0, 0, 0, 0, 0, 0);
        ClearConsole();
    }
    void TearDown() override {
        EXPECT_GE(pc_estk->count, 0);
        EXPECT_LE(pc_estk->count, PC_ESTKSIZE);
        EXPECT_GE(pc_cstk->count, 0);
        EXPECT_LE(pc_cstk->count, PC_CSTKSIZE);
        PC_UnloadObject();
    }

    static void SetTime(f32 t) {
        host_GameTime = t;
        CON_SetVariableValue("CurrentTime", t);
    }
    bool Load(const RpcFile& f) {
        image = f.Build();
        return PC_ParseObject(image.data(), (u32)image.size());
    }
    // Runs a service of the loaded file in the test actor.
    void Run(const char* service, i32 self = -1) { PC_RunService(self < 0 ? actor : self, service); }
    Actor* A(i32 index) { return A_GetActor(index); }

    // The evaluation stack from the bottom.
    std::vector<Value> Stack() const {
        std::vector<Value> v;
        for (i32 i = 0; i < pc_estk->count; i++) v.push_back({pc_estk->tag[i], pc_estk->value[i]});
        return v;
    }
    static Value I(i32 v) { return {PCV_INT, (u32)v}; }
    static Value F(f32 v) { return {PCV_FLOAT, Bits(v)}; }
};

inline std::ostream& operator<<(std::ostream& os, const VmTest::Value& v) {
    return os << "{tag " << v.tag << ", " << (i32)v.word << " / " << AsFloat(v.word) << "}";
}

}  // namespace cinder
