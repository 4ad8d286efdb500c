// Physics search and angle primitives. Stand-ins until they are built.
#include "script/pc_prims.h"

PC_STANDIN(PHP_FindNonThinkingInRange)
PC_STANDIN(PHP_CameraAngleAdjust)
PC_STANDIN(PHP_CameraAngleAdjust2)
PC_STANDIN(PHP_FindVisibleActorsAtPitch)
PC_STANDIN(PHP_FindNonThinkingVisible)
PC_STANDIN(PHP_AngleToXY)
PC_STANDIN(PHP_NormalizeAngle)
PC_STANDIN(PHP_AddNormalizedAngles)
PC_STANDIN(PHP_CompNAngDiff)
PC_STANDIN(PHP_SwingDirection)
