// Player, flag and message primitives. Stand-ins until they are built.
#include "script/pc_prims.h"

PC_STANDIN(PCP_FindPlayer)
PC_STANDIN(PCP_GetPlayers)
PC_STANDIN(PCP_SetFaceFlags)
PC_STANDIN(PCP_UnSetFaceFlags)
PC_STANDIN(PCP_SetPlayerFlags)
PC_STANDIN(PCP_UnSetPlayerFlags)
PC_STANDIN(PCP_PostMsg)
PC_STANDIN(PCP_PostMsg4)
