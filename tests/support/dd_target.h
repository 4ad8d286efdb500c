// The surface the device tests draw into: system memory, 16-bit 5-6-5, w x h; null when refused.
#pragma once
#include "platform/plat_display.h"

inline PlatDDSurface* DD_Rgb565Target(PlatDD* dd, uint32_t w, uint32_t h) {
    PlatSurfaceDesc d{};
    d.flags = PDDSD_CAPS | PDDSD_WIDTH | PDDSD_HEIGHT | PDDSD_PIXELFORMAT;
    d.caps = PDDSCAPS_OFFSCREENPLAIN | PDDSCAPS_SYSTEMMEMORY;
    d.width = w;
    d.height = h;
    d.format = {PDDPF_RGB, 16, 0xF800, 0x07E0, 0x001F, 0};
    PlatDDSurface* s = nullptr;
    return PLAT_DDCreateSurface(dd, &d, &s) == PDD_OK ? s : nullptr;
}
