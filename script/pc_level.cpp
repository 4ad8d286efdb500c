// Particle and level transition primitives. Stand-ins until they are built.
#include "script/pc_prims.h"

PC_STANDIN(PCP_Particle)
PC_STANDIN(PCP_ParticleXYZ)
PC_STANDIN(PCP_ParticleXYZVector)
PC_STANDIN(PCP_SpawnLevel)
PC_STANDIN(PCP_Transition)
PC_STANDIN(PCP_WarpToKeyedLevel)
