// mapinfo: loads a level with the engine's own loader, on a zone of the size the game reserves, and
// prints what a level designer checks.
//   mapinfo [-dir GAME_DIRECTORY] [engine switches such as -maxmem N or -game NAME] <map name>
// The map is found as the game finds it: MAPS\<name>.mbm in the games of the directory (the current
// one unless -dir names another). Printed: the counts of textures, vertices, faces, nodes, world actors,
// polyobjects, dimmers and startspots, the face-cell grid's size and origin, the map's modes and
// the loaded-world check. A refused map prints the loader's lines and exits with 1; so does a map that
// fails the check.
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "core/common.h"
#include "core/console.h"
#include "core/res.h"
#include "core/zone.h"
#include "game/game.h"
#include "render/render.h"
#include "server/server.h"
#include "world/world.h"

namespace {

// The console lines printed since line `from`.
void PrintConsole(i32 from) {
    for (i32 i = from; i <= con_Out.currentLine; i++) {
        if (i < con_Out.currentLine - (CON_LINES - 1)) continue;
        const char* line = CON_Line(i);
        if (line && line[0]) printf("  %s\n", line);
    }
}

std::string Modes(u32 mask) {
    static const struct {
        u32 bit;
        const char* name;
    } kNames[] = {{0x80, "valid"},      {0x40, "single player"}, {0x01, "deathmatch"}, {0x02, "cooperative"},
                  {0x04, "assassin"},   {0x08, "yahtzee"},       {0x10, "ctc"},        {0x20, "bball"}};
    char hex[16];
    snprintf(hex, sizeof(hex), "0x%02X", mask);
    std::string out = hex;
    const char* sep = ": ";
    for (const auto& n : kNames)
        if (mask & n.bit) {
            out += sep;
            out += n.name;
            sep = ", ";
        }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args = {argv[0]};
    const char* dir = nullptr;
    const char* name = nullptr;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "-dir") && i + 1 < argc) dir = argv[++i];
        else if (i == argc - 1 && argv[i][0] != '-') name = argv[i];
        else args.push_back(argv[i]);
    }
    if (!name) {
        fprintf(stderr, "usage: mapinfo [-dir GAME_DIRECTORY] [-maxmem N] [-game NAME] <map name>\n");
        return 2;
    }
    if (dir && chdir(dir) != 0) {
        fprintf(stderr, "mapinfo: cannot enter %s\n", dir);
        return 2;
    }
    args.push_back(nullptr);
    COM_InitArgv((i32)args.size() - 1, args.data());

    // The host's own start-up order for what the loader stands on.
    i32 zone = MM_Init();
    RV_InitSurfaceCache();
    ClearMainZone();
    CON_Init();
    RES_Init();
    RV_Init();
    printf("mapinfo: %s (zone %.1f MB)\n", name, zone / 1048576.0);

    i32 from = con_Out.currentLine;
    if (!ParseMBMFile(name)) {
        PrintConsole(from);
        printf("  not loaded: missing or refused\n");
        return 1;
    }
    BuildFaceCellGrid();
    // The spawner as a local server runs it for a new game, without the game's actors.
    sv_Active = 1;
    sv_Info.prevMapName[0] = 0;
    snprintf(sv_Info.mapName, sizeof(sv_Info.mapName), "%s", name);
    A_InitActors();
    RV_SpawnMapActors();
    i32 startspots = 0;
    for (i32 i = 0; i < rv_NumWorldActors; i++)
        if (rv_WorldActors[i].polyobj < 0 && KV_HasKeyValue(&rv_WorldActors[i], "actortype", "startspot")) startspots++;
    char why[256];
    bool holds = RV_CheckWorld(why, sizeof(why));
    PrintConsole(from);

    std::string file = name;
    if (file.find('.') == std::string::npos) file += ".mbm";
    u32 modes = 0;
    RV_GetMapModes(file.c_str(), &modes);

    printf("  textures      %d\n", rv_NumTextures);
    printf("  vertices      %d\n", rv_NumVertices);
    printf("  faces         %d (%d world, %d of polyobjects)\n", rv_NumFaces, rv_NumWorldFaces,
           rv_NumFaces - rv_NumWorldFaces);
    printf("  nodes         %d\n", rv_NumBspNodes);
    printf("  world actors  %d\n", rv_NumWorldActors);
    printf("  polyobjects   %d\n", rv_NumPolyobjs);
    printf("  dimmers       %d", rv_NumDimmers);
    for (i32 i = 0; i < rv_NumDimmers; i++) printf("%s%s", i ? ", " : " (", rv_Dimmers[i].name);
    printf("%s\n", rv_NumDimmers ? ")" : "");
    printf("  startspots    %d (%d for a new game)\n", startspots, rv_NumStartSpots);
    printf("  grid          %d x %d cells from (%g, %g)\n", rv_FaceGridWidth, rv_FaceGridHeight, rv_FaceGridOriginX,
           rv_FaceGridOriginY);
    printf("  modes         %s\n", Modes(modes).c_str());
    printf("  check         %s%s\n", holds ? "the loaded world holds" : "FAILED: ", holds ? "" : why);
    return holds ? 0 : 1;
}
