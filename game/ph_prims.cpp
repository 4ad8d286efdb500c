// Physics primitives: motion, position and collision response, and the registration of the physics
// set with its console command. The primitives are stand-ins until they are built.
#include "core/console.h"
#include "script/pc_prims.h"

// The console command of the same name as the primitive: widens an actor's box; comes with physics.
static void PH_ExpandActorCmd(i32, char**) {}

PC_STANDIN(PHP_SetVertical)
PC_STANDIN(PHP_ActorAlreadyMoving)
PC_STANDIN(PHP_GetFaceBelow)
PC_STANDIN(PHP_GetFaceBelowTop)
PC_STANDIN(PHP_SetVelParallelToFloor)
PC_STANDIN(PHP_SetVelToActor)
PC_STANDIN(PHP_SetVelZToActor)
PC_STANDIN(PHP_CheckPosition)
PC_STANDIN(PHP_ExpandActor)
PC_STANDIN(PHP_MoveActor)
PC_STANDIN(PHP_AttemptMoveActor)
PC_STANDIN(PHP_RespawnPlayer)
PC_STANDIN(PHP_ThrustPitch)
PC_STANDIN(PHP_PerfectInelasticCollision)
PC_STANDIN(PHP_InelasticCollision)
PC_STANDIN(PHP_ElasticCollision)

static const PC_PrimEntry ph_Prims[] = {
    {"setVertical", PHP_SetVertical},
    {"actorAlreadyMoving", PHP_ActorAlreadyMoving},
    {"getFaceBelow", PHP_GetFaceBelow},
    {"getFaceBelowTop", PHP_GetFaceBelowTop},
    {"setVelParallelToFloor", PHP_SetVelParallelToFloor},
    {"setVelToActor", PHP_SetVelToActor},
    {"setVelZToActor", PHP_SetVelZToActor},
    {"checkPosition", PHP_CheckPosition},
    {"expandActor", PHP_ExpandActor},
    {"clearLineOfSightPos", PHP_ClearLineOfSightPos},
    {"clearLineOfSightPosNoActors", PHP_ClearLineOfSightPosNoActors},
    {"clearLineOfSightPosVerbose", PHP_ClearLineOfSightPosVerbose},
    {"clearLineOfSightVerbose", PHP_ClearLineOfSightVerbose},
    {"clearLineOfSightPosPosVerbose", PHP_ClearLineOfSightPosPosVerbose},
    {"clearLineOfSightPosVeryVerbose", PHP_ClearLineOfSightPosVeryVerbose},
    {"clearLineOfSight", PHP_ClearLineOfSight},
    {"clearLineOfMotion", PHP_ClearLineOfMotion},
    {"clearLineOfMotionPos", PHP_ClearLineOfMotionPos},
    {"clearLineOfMotionPosVerbose", PHP_ClearLineOfMotionPosVerbose},
    {"moveActor", PHP_MoveActor},
    {"attemptMoveActor", PHP_AttemptMoveActor},
    {"respawnPlayer", PHP_RespawnPlayer},
    {"findNonThinkingInRange", PHP_FindNonThinkingInRange},
    {"thrustPitch", PHP_ThrustPitch},
    {"cameraAngleAdjust", PHP_CameraAngleAdjust},
    {"cameraAngleAdjust2", PHP_CameraAngleAdjust2},
    {"findVisibleActorsAtPitch", PHP_FindVisibleActorsAtPitch},
    {"findNonThinkingVisible", PHP_FindNonThinkingVisible},
    {"angleToXY", PHP_AngleToXY},
    {"perfectInelasticCollision", PHP_PerfectInelasticCollision},
    {"inelasticCollision", PHP_InelasticCollision},
    {"elasticCollision", PHP_ElasticCollision},
    {"normalizeAngle", PHP_NormalizeAngle},
    {"addNormalizedAngles", PHP_AddNormalizedAngles},
    {"compNAngDiff", PHP_CompNAngDiff},
    {"swingDirection", PHP_SwingDirection},
};
static_assert(sizeof(ph_Prims) / sizeof(ph_Prims[0]) == 36, "the physics set has 36 names");

void PH_InitPrims() {
    CON_AddCommand("expandActor", PH_ExpandActorCmd, 0);
    PC_RegisterSet(ph_Prims, 36);
}
