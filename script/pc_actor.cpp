// Actor, maths and angle primitives, and the registration of the second primitive set with its
// variables. The primitives are stand-ins until they are built.
#include "core/console.h"
#include "script/pc_prims.h"

static ConVar pc_gString[4], pc_gData[4];

PC_STANDIN(PCP_SetIntensityColor)
PC_STANDIN(PCP_SetAnimMatch)
PC_STANDIN(PCP_LinkSubactor)
PC_STANDIN(PCP_UnlinkSubactor)
PC_STANDIN(PCP_OffsetSubactor)
PC_STANDIN(PCP_AngleSubactor)
PC_STANDIN(PCP_CameraTarget)
PC_STANDIN(PCP_CopyIntToFloat)
PC_STANDIN(PCP_CopyFloatToInt)
PC_STANDIN(PCP_PackSplineVector)
PC_STANDIN(PCP_ClevSetSplineSnakeInfo)
PC_STANDIN(PCP_Sqrt)
PC_STANDIN(PCP_CubicRoot)
PC_STANDIN(PCP_Fabs)
PC_STANDIN(PCP_Normalize)
PC_STANDIN(PCP_Acos)
PC_STANDIN(PCP_Asin)
PC_STANDIN(PCP_Atan)
PC_STANDIN(PCP_Atan2)
PC_STANDIN(PCP_DotProduct)
PC_STANDIN(PCP_CrossProduct)
PC_STANDIN(PCP_PolyChangeTexture)
PC_STANDIN(PCP_PolyChangeAllTextures)
PC_STANDIN(PCP_ShortestAngleToActor)
PC_STANDIN(PCP_ShortestAngleToVector)
PC_STANDIN(PCP_AngleToLowestPositive)
PC_STANDIN(PCP_LinkActor)
PC_STANDIN(PCP_UnlinkActor)
PC_STANDIN(PCP_Floor)
PC_STANDIN(PCP_Ceil)
PC_STANDIN(PCP_PitchToActor)
PC_STANDIN(PCP_PitchToActorFireOffset)
PC_STANDIN(PCP_LeadTarget)
PC_STANDIN(PCP_LeadTargetShotGun)
PC_STANDIN(PCP_AnglesToVector)
PC_STANDIN(PCP_AnglesToActor)
PC_STANDIN(PCP_CountAvailableActorSlots)
PC_STANDIN(PCP_GetPlayersCamera)
PC_STANDIN(PCP_GetCameras)

static const PC_PrimEntry pc_SecondSet[] = {
    {"getPlayerName", PCP_GetPlayerName},
    {"getPlayerName2", PCP_GetPlayerName2},
    {"getPlayerTeam", PCP_GetPlayerTeam},
    {"getTeamName", PCP_GetTeamName},
    {"getTeamColor", PCP_GetTeamColor},
    {"getPlayerHandicap", PCP_GetPlayerHandicap},
    {"playersOnTeam", PCP_PlayersOnTeam},
    {"setAssassinTarget", PCP_SetAssassinTarget},
    {"getAssassinTarget", PCP_GetAssassinTarget},
    {"getAssassinTargeter", PCP_GetAssassinTargeter},
    {"AssassinGraphLink", PCP_AssassinGraphLink},
    {"AssassinGraphRemove", PCP_AssassinGraphRemove},
    {"AssassinGraphCheck", PCP_AssassinGraphCheck},
    {"openPDD", PCP_OpenPDD},
    {"setIntensityColor", PCP_SetIntensityColor},
    {"setPower", PCP_SetPower},
    {"setAnimMatch", PCP_SetAnimMatch},
    {"unSetPower", PCP_UnSetPower},
    {"performDamage", PCP_PerformDamage},
    {"linkSubactor", PCP_LinkSubactor},
    {"unlinkSubactor", PCP_UnlinkSubactor},
    {"offsetSubactor", PCP_OffsetSubactor},
    {"angleSubactor", PCP_AngleSubactor},
    {"cameraTarget", PCP_CameraTarget},
    {"copyIntToFloat", PCP_CopyIntToFloat},
    {"copyFloatToInt", PCP_CopyFloatToInt},
    {"packSplineVector", PCP_PackSplineVector},
    {"clevSetSplineSnakeInfo", PCP_ClevSetSplineSnakeInfo},
    {"sqrt", PCP_Sqrt},
    {"cubicRoot", PCP_CubicRoot},
    {"fabs", PCP_Fabs},
    {"normalize", PCP_Normalize},
    {"acos", PCP_Acos},
    {"asin", PCP_Asin},
    {"atan", PCP_Atan},
    {"atan2", PCP_Atan2},
    {"dotProduct", PCP_DotProduct},
    {"crossProduct", PCP_CrossProduct},
    {"polyChangeTexture", PCP_PolyChangeTexture},
    {"polyChangeAllTextures", PCP_PolyChangeAllTextures},
    {"shortestAngleToActor", PCP_ShortestAngleToActor},
    {"shortestAngleToVector", PCP_ShortestAngleToVector},
    {"angleToLowestPositive", PCP_AngleToLowestPositive},
    {"linkActor", PCP_LinkActor},
    {"unlinkActor", PCP_UnlinkActor},
    {"floor", PCP_Floor},
    {"ceil", PCP_Ceil},
    {"pitchToActor", PCP_PitchToActor},
    {"pitchToActorFireOffset", PCP_PitchToActorFireOffset},
    {"scorePoints", PCP_ScorePoints},
    {"leadTarget", PCP_LeadTarget},
    {"leadTargetShotGun", PCP_LeadTargetShotGun},
    {"anglesToVector", PCP_AnglesToVector},
    {"anglesToActor", PCP_AnglesToActor},
    {"countAvailableActorSlots", PCP_CountAvailableActorSlots},
    {"getPlayersCamera", PCP_GetPlayersCamera},
    {"getCameras", PCP_GetCameras},
    {"download", PCP_Download},
};
static_assert(sizeof(pc_SecondSet) / sizeof(pc_SecondSet[0]) == 58, "the second set has 58 names");

void PC_InitPrims2() {
    static const char* const strings[4] = {"gString1", "gString2", "gString3", "gString4"};
    static const char* const data[4] = {"gData1", "gData2", "gData3", "gData4"};
    for (i32 i = 0; i < 4; i++) CON_AddStringVariable(&pc_gString[i], strings[i], "0", 0);
    for (i32 i = 0; i < 4; i++) CON_AddVariable(&pc_gData[i], data[i], 1.0f, 0);
    PC_RegisterSet(pc_SecondSet, 58);
}
