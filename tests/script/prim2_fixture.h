// Fixtures of the primitive-set tests: the server-side world with scripts and a level, and the same
// with two clients on the fake network driver whose messages are read back.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "core/console.h"
#include "game/game.h"
#include "script/pc.h"
#include "script/pc_prims.h"
#include "server/server.h"
#include "support/cinder_test.h"
#include "support/prim_harness.h"
#include "support/server_world.h"
#include "tests/server/server_util.h"

namespace cinder {

class Prim2Test : public ::testing::Test {
protected:
    void SetUp() override { world.Start(); }
    void TearDown() override { world.Stop(); }
    // Loads scripts declaring the strings the test passes as S arguments.
    void Strings(std::initializer_list<const char*> texts) {
        std::string src = ".service main 0\n    END\n";
        for (const char* t : texts) src += std::string(".string \"") + t + "\"\n";
        ASSERT_EQ(world.LoadScripts({{"strings.pcasm", src}}), "");
    }
    static i32 Str(const char* text) {
        const i32 s = PC_FindStringExact(text);
        EXPECT_GT(s, 0) << text;
        return s;
    }
    static i32 Spawn(f32 x = 0, f32 y = 0, f32 z = 0) { return A_SpawnActor(x, y, z, 0, 0, 0); }
    static Actor* A(i32 i) { return A_GetActor(i); }
    ServerWorld world;
};

// Slots a and b are clients on peers A and B; the server's own slot is there too.
class Prim2SendTest : public svtest::ServerFixture {
protected:
    void SetUp() override {
        world.Start();
        svtest::ServerFixture::SetUp();
    }
    void TearDown() override {
        svtest::ServerFixture::TearDown();
        world.Stop();
    }
    static i32 Spawn(f32 x = 0, f32 y = 0, f32 z = 0) { return A_SpawnActor(x, y, z, 0, 0, 0); }
    static Actor* A(i32 i) { return A_GetActor(i); }
    ServerWorld world;
};

}  // namespace cinder
