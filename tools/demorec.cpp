// Records a sample demo from scripted play: the whole program runs headless in this process on a
// scratch copy of the game, its clock and random index pinned, and takes the script's commands at
// their frames. The same script gives the same bytes every run.
//
//   demorec <game dir> <script> <out.dem>
//
// Script: one "<frame> <console line>" per line, frames at 60 a second counted from the start-up;
// lines starting with '#' or ';' are comments. The frame-0 lines form the command line, so a
// script that starts a level there starts it as a player naming it would. The script names the
// demo it records (its demo_record line); that demo is copied to <out.dem> without the level's lines
// (TEXT): the attract loop plays the demos behind the main menu, where they would stand under the
// menus' titles. The run ends at the last line's frame plus one second.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <unistd.h>
#include "core/bytes.h"
#include "core/common.h"
#include "core/console.h"
#include "host/host.h"
#include "host/sys.h"
#include "net/msg_cat.h"
#include "net/net.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

struct Line {
    long frame;
    std::string text;
};

double g_now = 1000;
uint64_t PinnedCounter() { return (uint64_t)(g_now * (double)PLAT_PerfFrequency()); }

// The program's debug lines go to a log in the scratch directory, shown only when the run fails.
int g_stderr = -1;

void RestoreStderr(bool show) {
    if (g_stderr < 0) return;
    fflush(stderr);
    dup2(g_stderr, 2);
    close(g_stderr);
    g_stderr = -1;
    if (!show) return;
    std::ifstream log("demorec.log");
    std::string line;
    while (std::getline(log, line)) fprintf(stderr, "%s\n", line.c_str());
}

int Fail(const std::string& why) {
    RestoreStderr(true);
    fprintf(stderr, "demorec: %s\n", why.c_str());
    return 1;
}

// The demo's header and records, every record of a TEXT message left out; false for a file that is
// not a demo's records through to its end.
bool WithoutLines(const std::vector<u8>& demo, std::vector<u8>* out) {
    ByteReader r = BR_Reader(demo.data(), (u32)demo.size());
    ByteWriter w;
    const u8* header = BR_Ptr(&r, DEMO_HEADER_SIZE);
    if (!header) return false;
    BW_Bytes(&w, header, DEMO_HEADER_SIZE);
    while (BR_Left(&r) > 0) {
        const u32 time = BR_U32(&r), n = BR_U32(&r);
        const u8* record = BR_Ptr(&r, n);
        if (!record || n == 0) return false;
        if (n >= 2 && record[1] == MSG_TEXT) continue;   // the flags byte, then the type
        BW_U32(&w, time);
        BW_U32(&w, n);
        BW_Bytes(&w, record, n);
    }
    out->swap(w.data);
    return true;
}

bool ReadScript(const char* path, std::vector<Line>* lines, std::string* demo) {
    std::ifstream in(path);
    if (!in) return false;
    std::string s;
    while (std::getline(in, s)) {
        size_t p = s.find_first_not_of(" \t\r");
        if (p == std::string::npos || s[p] == '#' || s[p] == ';') continue;
        char* end = nullptr;
        long frame = strtol(s.c_str() + p, &end, 10);
        if (end == s.c_str() + p || frame < 0) {
            fprintf(stderr, "demorec: %s: no frame in \"%s\"\n", path, s.c_str());
            return false;
        }
        std::string text = end;
        text.erase(0, text.find_first_not_of(" \t"));
        while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
        if (text.rfind("demo_record ", 0) == 0) *demo = text.substr(12);
        lines->push_back({frame, text});
    }
    return !demo->empty();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return Fail("usage: demorec <game dir> <script> <out.dem>");
    std::vector<Line> script;
    std::string demo;
    if (!ReadScript(argv[2], &script, &demo)) return Fail(std::string(argv[2]) + ": no script naming its demo");
    const fs::path out = fs::absolute(argv[3]);
    std::error_code ec;
    const fs::path scratch = fs::temp_directory_path() / ("demorec-" + std::to_string(getpid()));
    fs::remove_all(scratch, ec);
    fs::create_directories(scratch, ec);
    fs::copy_file(fs::path(argv[1]) / "ZOR.MPK", scratch / "ZOR.MPK", ec);
    if (ec) return Fail("cannot copy the game: " + ec.message());
    fs::copy_file(fs::path(argv[1]) / "zordemo.cfg", scratch / "zordemo.cfg", ec);
    fs::current_path(scratch);
    fflush(stderr);
    g_stderr = dup(2);
    if (!freopen("demorec.log", "w", stderr)) return Fail("cannot write demorec.log");

    // The command line: headless, then the frame-0 lines as "+command" words.
    std::vector<std::string> words = {"cindervale", "-novideo", "-nosound"};
    size_t next = 0;
    for (; next < script.size() && script[next].frame == 0; next++) {
        const std::string& t = script[next].text;
        size_t b = 0;
        bool first = true;
        while (b < t.size()) {
            size_t e = t.find(' ', b);
            if (e == std::string::npos) e = t.size();
            if (e > b) words.push_back((first ? "+" : "") + t.substr(b, e - b));
            first = false;
            b = e + 1;
        }
    }
    std::vector<char*> args;
    for (auto& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    COM_InitArgv((i32)words.size(), args.data());

    plat_CounterHook = PinnedCounter;
    if (!PLAT_CreateWindow("Cindervale", 0, 0, 1, 1, false)) return Fail("no window");
    M_SetRandomIndex(0);
    if (!HOST_Init()) return Fail("the start-up failed");
    CON_ExecuteCommand("sys_ticrate 60", 0);
    M_SetRandomIndex(0);
    const long last = script.empty() ? 0 : script.back().frame + 60;
    for (long frame = 1; frame <= last && !host_Quitting; frame++) {
        for (; next < script.size() && script[next].frame <= frame; next++)
            CON_StuffCmd(script[next].text.c_str(), 0);
        g_now += 1.0 / 60;
        SYS_LoopPass();
    }
    CON_ExecuteCommand("demo_stop", 0);
    SYS_LoopPass();
    HOST_Shutdown();
    PLAT_Shutdown();
    RestoreStderr(false);

    std::string name = demo;
    if (name.find('.') == std::string::npos) name += ".dem";
    std::ifstream in(scratch / name, std::ios::binary);
    const std::vector<u8> recorded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    fs::remove_all(scratch);
    std::vector<u8> kept;
    if (recorded.empty()) return Fail("no demo " + name + " was written");
    if (!WithoutLines(recorded, &kept)) return Fail("the demo " + name + " written is not whole");
    const fs::path scratchOut = out.string() + ".tmp";
    std::ofstream file(scratchOut, std::ios::binary | std::ios::trunc);
    file.write((const char*)kept.data(), (std::streamsize)kept.size());
    file.close();
    if (!file) return Fail("cannot write " + scratchOut.string());
    fs::rename(scratchOut, out, ec);
    if (ec) return Fail("cannot write " + out.string() + ": " + ec.message());
    return 0;
}
