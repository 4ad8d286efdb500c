// Sound, music, text and console primitives. Stand-ins until they are built.
#include "script/pc_prims.h"

PC_STANDIN(PCP_DPrint)
PC_STANDIN(PCP_PcPrint)
PC_STANDIN(PCP_SysPrint)
PC_STANDIN(PCP_PlaySound)
PC_STANDIN(PCP_ForceSound)
PC_STANDIN(PCP_PlaySoundPlayer)
PC_STANDIN(PCP_StopSound)
PC_STANDIN(PCP_PlayMusic)
PC_STANDIN(PCP_StuffCmd)
PC_STANDIN(PCP_GamePrint)
PC_STANDIN(PCP_GamePrintPlayer)
PC_STANDIN(PCP_InfoPrint)
PC_STANDIN(PCP_InfoPrintPlayer)
