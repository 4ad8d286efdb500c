// Manual-reset flags: they stay as set or reset until told otherwise, and a missing one reads clear.
#include <gtest/gtest.h>
#include <thread>
#include "platform/plat_event.h"

TEST(PlatEvent, StaysAsLastSetOrReset) {
    for (bool initially : {false, true}) {
        PlatEvent* e = PLAT_EventCreate("ServerEvent", initially);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(PLAT_EventIsSet(e), initially);
        EXPECT_EQ(PLAT_EventIsSet(e), initially) << "polling does not reset it";
        PLAT_EventSet(e);
        PLAT_EventSet(e);
        EXPECT_TRUE(PLAT_EventIsSet(e));
        PLAT_EventReset(e);
        EXPECT_FALSE(PLAT_EventIsSet(e));
        std::thread([e] { PLAT_EventSet(e); }).join();   // a reader thread may set it
        EXPECT_TRUE(PLAT_EventIsSet(e));
        PLAT_EventClose(e);
    }
    PLAT_EventSet(nullptr);
    PLAT_EventReset(nullptr);
    EXPECT_FALSE(PLAT_EventIsSet(nullptr));
    PLAT_EventClose(nullptr);
}
