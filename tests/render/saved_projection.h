// The view's size and the projection the view set-up derives from it, kept by a fixture that sets
// its own and put back after the test, so that the next test starts from the same view.
#pragma once
#include "render/rv_setup.h"

namespace cinder {

struct SavedProjection {
    void Save() {
        fov = rv_fov, xScale = rv_XScale, yScale = rv_YScale, xCenter = rv_XCenter, yCenter = rv_YCenter;
        xScaleInv = rv_XScaleInv, yScaleInv = rv_YScaleInv, projScaleMax = rv_ProjScaleMax;
        width = rv_ViewWidth, height = rv_ViewHeight;
    }
    void Restore() const {
        rv_fov = fov, rv_XScale = xScale, rv_YScale = yScale, rv_XCenter = xCenter, rv_YCenter = yCenter;
        rv_XScaleInv = xScaleInv, rv_YScaleInv = yScaleInv, rv_ProjScaleMax = projScaleMax;
        rv_ViewWidth = width, rv_ViewHeight = height;
    }
    f32 fov = 0, xScale = 0, yScale = 0, xCenter = 0, yCenter = 0, xScaleInv = 0, yScaleInv = 0, projScaleMax = 0;
    i32 width = 0, height = 0;
};

}  // namespace cinder
