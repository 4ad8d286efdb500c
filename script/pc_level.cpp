// Particle and level transition primitives. Stand-ins until they are built.
#include "script/pc_prims.h"

PC_STANDIN(PCP_Particle)
PC_STANDIN(PCP_ParticleXYZ)
PC_STANDIN(PCP_ParticleXYZVector)
PC_STANDIN(PCP_SpawnLevel)
PC_STANDIN(PCP_Transition)
PC_STANDIN(PCP_WarpToKeyedLevel)

// The travel map's rows, shared by the server's transitions and the client's travel map. A stand-in
// until the transition primitives fill it: the Vale, then its halls at their places on the map.
#include "client/cl_stat.h"
TravelMapNode sv_TravelMap[SB_TRAVELROWS] = {
    {0, 0, 0, 0, "", "The Cinder Vale"},
    {0, 0, 182, 17, "", "Kharn Ember"},
    {0, 0, 156, 50, "vents", "The Forge Vents"},
    {0, 0, 95, 67, "demo", "The Warden's Hall"},
    {0, 0, 73, 41, "", "The Glass Hall"},
    {0, 0, 76, 65, "", "Ashfall Terraces"},
    {0, 0, 100, 50, "", "The Bone Shrine"},
    {0, 0, 48, 17, "", "Slag Pits"},
    {0, 0, 118, 51, "", "The Smiths' Stair"},
    {0, 0, 115, 45, "", "Lava Cistern"},
    {0, 0, 110, 52, "", "The Anvil Court"},
    {0, 0, 89, 56, "", "Wraith Gallery"},
    {0, 0, 88, 71, "", "The Cold Spring"},
    {0, 0, 78, 98, "", "Moss Caverns"},
    {0, 0, 97, 81, "", "The Broken Bridge"},
    {0, 0, 123, 87, "", "Ember Mines"},
    {0, 0, 50, 81, "", "The Old Kiln"},
    {0, 0, 15, 89, "", "Southern Halls"},
    {0, 0, 36, 75, "", "The Cult's Hollow"},
    {0, 0, 74, 79, "", "Crown Vault"},
    {0, 0, 74, 79, "", "The Crown's Rest"},
};
