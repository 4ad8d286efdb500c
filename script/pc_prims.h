// The primitive sets the script machine registers and their handlers.
#pragma once
#include "script/pc.h"

// Ties script-visible names to C++ handlers that all share one signature, and declares those
// handlers for the tables that register them. A handler gets an argument count, raw argument words
// and a parallel array of type tags. It returns void, so a primitive with a result pushes it on
// the script's evaluation stack, as spawning and counting do. The acting actor is no argument:
// handlers that need it read pc_CurrentActor, which nested service runs must therefore restore.
struct PC_PrimEntry {
    const char* name;
    // A word means nothing without its tag: a float arrives as raw bits under PCV_FLOAT, a string
    // as a handle for PC_GetString.
    PC_PrimFunc handler;
};
// The pointer carries no length, so count must match the entries in set.
void PC_RegisterSet(const PC_PrimEntry* set, i32 count);
// Whether child is in parent's subactor chain (a chain that breaks or loops holds nothing further).
bool PC_ChainHolds(i32 parent, i32 child);
void PC_InitPrims2();
void PH_InitPrims();

// Maths, animation and movement primitives
void PCP_Cos(i32, u32*, u32*); void PCP_Sin(i32, u32*, u32*); void PCP_SetAnim(i32, u32*, u32*);
void PCP_ForceAnim(i32, u32*, u32*); void PCP_Thrust(i32, u32*, u32*); void PCP_ThrustStrafe(i32, u32*, u32*);
void PCP_ThrustStrafePitch(i32, u32*, u32*); void PCP_Jump(i32, u32*, u32*); void PCP_FRand(i32, u32*, u32*);
void PCP_AngleToActor(i32, u32*, u32*); void PCP_DistToActor(i32, u32*, u32*);
void PCP_DistToActorCompare(i32, u32*, u32*); void PCP_DistToActorXY(i32, u32*, u32*);
void PCP_DistBetweenActors(i32, u32*, u32*); void PCP_MoveToward(i32, u32*, u32*);
void PCP_GetAnimDuration(i32, u32*, u32*);
// Sound, music, text and console primitives
void PCP_DPrint(i32, u32*, u32*); void PCP_PcPrint(i32, u32*, u32*); void PCP_SysPrint(i32, u32*, u32*);
// Both send nothing when argument 0 names no actor. Forcing is told apart only by the id's sign,
// so id 0 goes out the same either way.
void PCP_PlaySound(i32, u32*, u32*); void PCP_ForceSound(i32, u32*, u32*);
void PCP_PlaySoundPlayer(i32, u32*, u32*); void PCP_StopSound(i32, u32*, u32*);
// StuffCmd joins its arguments before running them. Only numbers get a trailing blank, so "map"
// and 3 give "map3 ", while "map " and 3 give "map 3 ".
void PCP_PlayMusic(i32, u32*, u32*); void PCP_StuffCmd(i32, u32*, u32*); void PCP_GamePrint(i32, u32*, u32*);
// The player forms take the actor first, which shifts the rest by one: time is argument 1, colour
// 2, and text starts at 3 instead of 2.
void PCP_GamePrintPlayer(i32, u32*, u32*); void PCP_InfoPrint(i32, u32*, u32*);
void PCP_InfoPrintPlayer(i32, u32*, u32*);
// Player, flag and message primitives
void PCP_FindPlayer(i32, u32*, u32*); void PCP_GetPlayers(i32, u32*, u32*);
void PCP_SetFaceFlags(i32, u32*, u32*); void PCP_UnSetFaceFlags(i32, u32*, u32*);
void PCP_SetPlayerFlags(i32, u32*, u32*); void PCP_UnSetPlayerFlags(i32, u32*, u32*);
void PCP_PostMsg(i32, u32*, u32*); void PCP_PostMsg4(i32, u32*, u32*);
// Map key/value, texture and dimmer primitives
void PCP_KeyValue(i32, u32*, u32*); void PCP_KeyValueActor(i32, u32*, u32*);
void PCP_KeyValueFor(i32, u32*, u32*); void PCP_ManyKeyValuesFor(i32, u32*, u32*);
void PCP_KeyValueTexture(i32, u32*, u32*); void PCP_FindTexture(i32, u32*, u32*);
void PCP_DimmerIndexForName(i32, u32*, u32*); void PCP_DimmerCount(i32, u32*, u32*);
void PCP_DimmerSetLightStyle(i32, u32*, u32*); void PCP_DimmerGetLightStyle(i32, u32*, u32*);
void PCP_DimmerSetIntensity(i32, u32*, u32*); void PCP_DimmerGetIntensity(i32, u32*, u32*);
void PCP_DimmerGetIndexFromTargetName(i32, u32*, u32*); void PCP_KeyString(i32, u32*, u32*);
void PCP_KeyStringLwr(i32, u32*, u32*); void PCP_KeyStringFor(i32, u32*, u32*);
void PCP_KeyStringForLwr(i32, u32*, u32*); void PCP_KeyNormalFor(i32, u32*, u32*);
void PCP_ManyKeyStringsFor(i32, u32*, u32*);
// Particle and level transition primitives
void PCP_Particle(i32, u32*, u32*); void PCP_ParticleXYZ(i32, u32*, u32*);
void PCP_ParticleXYZVector(i32, u32*, u32*); void PCP_SpawnLevel(i32, u32*, u32*);
void PCP_Transition(i32, u32*, u32*); void PCP_WarpToKeyedLevel(i32, u32*, u32*);
// Spawning, finding and counting primitives
void PCP_Spawn(i32, u32*, u32*); void PCP_SpawnXYZ(i32, u32*, u32*); void PCP_DupSpawn(i32, u32*, u32*);
// SpawnClass pushes the new index after the service has run, because NestedService puts the
// caller's stacks back; a missing service still leaves the actor spawned. At most 16 runs nest,
// and 4096 start per game time, counting those whose service is not found.
void PCP_SpawnClass(i32, u32*, u32*); void PCP_RunService(i32, u32*, u32*); void PCP_Remove(i32, u32*, u32*);
// Both scan the pool by rising index and skip the running actor. The first pushes the lowest match
// or -1; the second stops when its list is full, so its count can fall short of CountActorsNamed.
void PCP_FindActorNamed(i32, u32*, u32*); void PCP_FindAllActorsNamed(i32, u32*, u32*);
void PCP_CountActorsNamed(i32, u32*, u32*); void PCP_CountActorsInLargeRangeNamed(i32, u32*, u32*);
// FindActor can list the running actor itself, which CountActors leaves out, so the two may differ
// for the same masks.
void PCP_CountActorsInRange(i32, u32*, u32*); void PCP_FindActor(i32, u32*, u32*);
// ShootAt reaches both radii plus its reach: 16 + 16 + 32 gives 64, compared squared as 4096. A
// negative limit is refused separately, since squaring would hide its sign. Health 30 less damage
// 12 leaves 18 and posts message 3; damage 30 leaves 0 and posts message 2.
void PCP_CountActors(i32, u32*, u32*); void PCP_ShootAt(i32, u32*, u32*); void PCP_NotePrint(i32, u32*, u32*);
void PCP_FindActorsInRange(i32, u32*, u32*); void PCP_FindActorsInRangeNoGrid(i32, u32*, u32*);
void PCP_FindActorsInLine(i32, u32*, u32*); void PCP_FindVisibleActorsInRange(i32, u32*, u32*);
void PCP_FindClosestVisibleActorInRange(i32, u32*, u32*);
// Actor, maths and angle primitives
void PCP_SetIntensityColor(i32, u32*, u32*); void PCP_SetAnimMatch(i32, u32*, u32*);
void PCP_LinkSubactor(i32, u32*, u32*); void PCP_UnlinkSubactor(i32, u32*, u32*);
void PCP_OffsetSubactor(i32, u32*, u32*); void PCP_AngleSubactor(i32, u32*, u32*);
void PCP_CameraTarget(i32, u32*, u32*); void PCP_CopyIntToFloat(i32, u32*, u32*);
void PCP_CopyFloatToInt(i32, u32*, u32*); void PCP_PackSplineVector(i32, u32*, u32*);
void PCP_ClevSetSplineSnakeInfo(i32, u32*, u32*); void PCP_Sqrt(i32, u32*, u32*);
void PCP_CubicRoot(i32, u32*, u32*); void PCP_Fabs(i32, u32*, u32*); void PCP_Normalize(i32, u32*, u32*);
void PCP_Acos(i32, u32*, u32*); void PCP_Asin(i32, u32*, u32*); void PCP_Atan(i32, u32*, u32*);
void PCP_Atan2(i32, u32*, u32*); void PCP_DotProduct(i32, u32*, u32*); void PCP_CrossProduct(i32, u32*, u32*);
void PCP_PolyChangeTexture(i32, u32*, u32*); void PCP_PolyChangeAllTextures(i32, u32*, u32*);
void PCP_ShortestAngleToActor(i32, u32*, u32*); void PCP_ShortestAngleToVector(i32, u32*, u32*);
void PCP_AngleToLowestPositive(i32, u32*, u32*); void PCP_LinkActor(i32, u32*, u32*);
void PCP_UnlinkActor(i32, u32*, u32*); void PCP_Floor(i32, u32*, u32*); void PCP_Ceil(i32, u32*, u32*);
void PCP_PitchToActor(i32, u32*, u32*); void PCP_PitchToActorFireOffset(i32, u32*, u32*);
// PH_LeadTargetShotGun answers 1 when an actor other than the target stands in the spread. It
// moves the cone's apex back by the combined bounding radii, so that an actor's bulk counts and
// not just its centre.
void PCP_LeadTarget(i32, u32*, u32*); void PCP_LeadTargetShotGun(i32, u32*, u32*);
void PCP_AnglesToVector(i32, u32*, u32*); void PCP_AnglesToActor(i32, u32*, u32*);
void PCP_CountAvailableActorSlots(i32, u32*, u32*); void PCP_GetPlayersCamera(i32, u32*, u32*);
void PCP_GetCameras(i32, u32*, u32*);
// Damage, player and assassin primitives
void PCP_GetPlayerName(i32, u32*, u32*); void PCP_GetPlayerName2(i32, u32*, u32*);
void PCP_GetPlayerTeam(i32, u32*, u32*); void PCP_GetTeamName(i32, u32*, u32*);
void PCP_GetTeamColor(i32, u32*, u32*); void PCP_GetPlayerHandicap(i32, u32*, u32*);
void PCP_PlayersOnTeam(i32, u32*, u32*); void PCP_SetAssassinTarget(i32, u32*, u32*);
void PCP_GetAssassinTarget(i32, u32*, u32*); void PCP_GetAssassinTargeter(i32, u32*, u32*);
void PCP_AssassinGraphLink(i32, u32*, u32*); void PCP_AssassinGraphRemove(i32, u32*, u32*);
void PCP_AssassinGraphCheck(i32, u32*, u32*); void PCP_OpenPDD(i32, u32*, u32*);
void PCP_SetPower(i32, u32*, u32*); void PCP_UnSetPower(i32, u32*, u32*);
void PCP_PerformDamage(i32, u32*, u32*); void PCP_ScorePoints(i32, u32*, u32*);
void PCP_Download(i32, u32*, u32*);
// Physics primitives
void PHP_SetVertical(i32, u32*, u32*); void PHP_ActorAlreadyMoving(i32, u32*, u32*);
void PHP_GetFaceBelow(i32, u32*, u32*); void PHP_GetFaceBelowTop(i32, u32*, u32*);
// PH_VelParallelToFloor turns the velocity but keeps its speed: over a level floor (3, 0, 4)
// becomes (5, 0, 0). A squared speed below 0.01 is zeroed instead.
void PHP_SetVelParallelToFloor(i32, u32*, u32*); void PHP_SetVelToActor(i32, u32*, u32*);
void PHP_SetVelZToActor(i32, u32*, u32*); void PHP_CheckPosition(i32, u32*, u32*);
void PHP_ExpandActor(i32, u32*, u32*); void PHP_ClearLineOfSightPos(i32, u32*, u32*);
// PH_LineOfSightPosNoActors drops only CLIP_ACTORS, so polyobjects still block the ray.
void PHP_ClearLineOfSightPosNoActors(i32, u32*, u32*); void PHP_ClearLineOfSightPosVerbose(i32, u32*, u32*);
void PHP_ClearLineOfSightVerbose(i32, u32*, u32*); void PHP_ClearLineOfSightPosPosVerbose(i32, u32*, u32*);
void PHP_ClearLineOfSightPosVeryVerbose(i32, u32*, u32*); void PHP_ClearLineOfSight(i32, u32*, u32*);
// PH_LineOfMotion counts a contact with the target itself as clear, since the sweep ends at the
// target's own position.
void PHP_ClearLineOfMotion(i32, u32*, u32*); void PHP_ClearLineOfMotionPos(i32, u32*, u32*);
// PH_LineOfMotionPosVerbose takes a displacement, not a position. A clear sweep of (3, 4, 0) gives
// distance 5, a blocked one the contact's distance, and a refused mover 0.
void PHP_ClearLineOfMotionPosVerbose(i32, u32*, u32*); void PHP_MoveActor(i32, u32*, u32*);
void PHP_AttemptMoveActor(i32, u32*, u32*); void PHP_RespawnPlayer(i32, u32*, u32*);
void PHP_FindNonThinkingInRange(i32, u32*, u32*); void PHP_ThrustPitch(i32, u32*, u32*);
void PHP_CameraAngleAdjust(i32, u32*, u32*); void PHP_CameraAngleAdjust2(i32, u32*, u32*);
void PHP_FindVisibleActorsAtPitch(i32, u32*, u32*); void PHP_FindNonThinkingVisible(i32, u32*, u32*);
void PHP_AngleToXY(i32, u32*, u32*); void PHP_PerfectInelasticCollision(i32, u32*, u32*);
void PHP_InelasticCollision(i32, u32*, u32*); void PHP_ElasticCollision(i32, u32*, u32*);
void PHP_NormalizeAngle(i32, u32*, u32*); void PHP_AddNormalizedAngles(i32, u32*, u32*);
void PHP_CompNAngDiff(i32, u32*, u32*); void PHP_SwingDirection(i32, u32*, u32*);
