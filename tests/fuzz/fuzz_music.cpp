// Fuzzes text\music.txt: the input is the music table, loaded as the client loads it; then every song
// number a server may send is played from it, and what the client would play must be a CD track a
// disc can hold and a bounded file name.
#include "fuzz_support.h"
#include <cstring>
#include "client/client.h"
#include "net/net.h"
#include "server/server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string dir, home;
    static MsgBuffer music;
    static bool started = false;
    if (!started) {
        started = true;
        FuzzStartCore("fuzz_music");
        dir = FuzzWorkDir("fuzz_music", &home);
        MSG_Alloc(&music, 16);
    }
    const std::string path = dir + "/music.txt";
    FuzzWriteFile(path, data, size);
    for (SongEntry& e : cl_Songs) {
        if (e.midiFile) MM_Free(e.midiFile);
        e = SongEntry{};
    }
    CL_LoadSongs(path.c_str(), 0);
    while (SC_IsOpen()) SC_Close();
    for (i32 song = -1; song <= CL_MAXSONGS; song++) {
        MSG_Clear(&music);
        MSG_WL(&music, (u32)song);
        MSG_BeginRead(&music);
        CL_ParseMusic(0, 0, &music);
        FuzzExpect(cl_CDTrack >= 0 && cl_CDTrack <= 99, "a CD track no disc holds");
        FuzzExpect(memchr(cl_MusicFile, 0, sizeof(cl_MusicFile)) != nullptr, "an unterminated music name");
    }
    return 0;
}
