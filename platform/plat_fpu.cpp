// Floating-point rounding modes. On x86-64 the arithmetic runs in SSE, where only the rounding mode
// (not the x87 precision control) changes results; fesetround sets both units.
#include <cfenv>
#include "platform/platform.h"

void PLAT_FPUTruncate() { std::fesetround(FE_TOWARDZERO); }
void PLAT_FPUNearest() { std::fesetround(FE_TONEAREST); }
bool PLAT_FPUIsTruncating() { return std::fegetround() == FE_TOWARDZERO; }
