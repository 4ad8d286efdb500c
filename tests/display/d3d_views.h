// The modes and poses the Direct3D view tests draw the sample level in: 320x200 in Direct3D and in
// software, from the hall's entrance, along the side wall and from above at a slant.
#pragma once
#include "support/view_harness.h"

namespace cinder {

constexpr i32 kD3D320 = 10, kSoftware320 = 2;

inline const ViewPose kPoses[] = {
    {{128, 256, 96}, 0, 0, 0},
    {{100, 250, 64}, 0.3f, 1.5707964f, 0},
    {{700, 300, 128}, 2.0f, 1.3f, 0.6f},
};

}  // namespace cinder
