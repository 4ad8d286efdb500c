// Maths, animation and movement primitives. Stand-ins until they are built.
#include "script/pc_prims.h"

PC_STANDIN(PCP_Cos)
PC_STANDIN(PCP_Sin)
PC_STANDIN(PCP_SetAnim)
PC_STANDIN(PCP_ForceAnim)
PC_STANDIN(PCP_Thrust)
PC_STANDIN(PCP_ThrustStrafe)
PC_STANDIN(PCP_ThrustStrafePitch)
PC_STANDIN(PCP_Jump)
PC_STANDIN(PCP_FRand)
PC_STANDIN(PCP_AngleToActor)
PC_STANDIN(PCP_DistToActor)
PC_STANDIN(PCP_DistToActorCompare)
PC_STANDIN(PCP_DistToActorXY)
PC_STANDIN(PCP_DistBetweenActors)
PC_STANDIN(PCP_MoveToward)
PC_STANDIN(PCP_GetAnimDuration)
