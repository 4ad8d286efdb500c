// Sight and motion test primitives. Stand-ins until they are built.
#include "script/pc_prims.h"

PC_STANDIN(PHP_ClearLineOfSightPos)
PC_STANDIN(PHP_ClearLineOfSightPosNoActors)
PC_STANDIN(PHP_ClearLineOfSightPosVerbose)
PC_STANDIN(PHP_ClearLineOfSightVerbose)
PC_STANDIN(PHP_ClearLineOfSightPosPosVerbose)
PC_STANDIN(PHP_ClearLineOfSightPosVeryVerbose)
PC_STANDIN(PHP_ClearLineOfSight)
PC_STANDIN(PHP_ClearLineOfMotion)
PC_STANDIN(PHP_ClearLineOfMotionPos)
PC_STANDIN(PHP_ClearLineOfMotionPosVerbose)
