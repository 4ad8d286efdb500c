// A server-side world without the network: the script machine with scripts assembled from source,
// the actor pool on a compiled level (or none), players in slots on the local client's node, and the
// server step run frame by frame with a pinned frame time and random index.
#pragma once
#include <string>
#include <vector>
#include "core/types.h"
#include "game/game.h"

namespace cinder {

class ServerWorld {
public:
    // The core, the script machine and the game's variables; an empty pool on no level.
    void Start();
    void Stop();
    // Assembles the sources (each a file name and its text, in order) and loads them as the object
    // file; "" or the assembler's errors.
    std::string LoadScripts(const std::vector<std::pair<std::string, std::string>>& sources);
    // The sample game's scripts as the build assembled them.
    bool LoadSampleScripts();
    // Compiles a level source with the map compiler and starts it as a level start does.
    bool LoadLevel(const char* source);
    // Takes the next free slot for node slot + 1 (the console player's node for slot 0), joins it and
    // spawns its actor and camera.
    PlayerSlot* AddPlayer();
    // One server step: the players' commands, the actor pass, the cameras; then the clock moves on.
    void Step(i32 frames = 1);
    // The 512 actor records, byte for byte.
    std::vector<u8> ActorBytes() const;

    // Further maps (name, source) compiled beside the level by LoadLevel, for level changes.
    std::vector<std::pair<std::string, std::string>> extraMaps;
    f32 frameTime = 1.0f / 60;
    i32 randomIndex = 0;

private:
    std::vector<u8> image;
    bool level = false;
};

}  // namespace cinder
