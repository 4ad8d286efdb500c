// A dedicated server of the built program in another process, for the tests of a client whose host
// is elsewhere.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>
#include "core/types.h"
#include "support/cinder_test.h"

namespace cinder {

// A dedicated server of the built program in a process and a game directory of its own, hosting the
// demo level on a UDP port; ended with the test.
struct ServerProcess {
    pid_t pid = -1;
    u16 port = 0;
    std::string dir;
    bool Start() {
        port = (u16)(20000 + getpid() % 20000);
        dir = cinder::MakeTempDir(false);
        std::filesystem::copy(std::string(CINDER_BIN_DIR) + "/game", dir, std::filesystem::copy_options::recursive);
        pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(127);
            const std::string portText = std::to_string(port);
            execl(CINDER_BIN_DIR "/cindervale", "cindervale", "-dedicated", "-novideo", "-nosound", "-conecho", "+net_port",
                  portText.c_str(), "+serve", "demo", (char*)nullptr);
            _exit(127);
        }
        return true;
    }
    // Its level is up once it has saved the level's first state (at most 20 s of real time).
    bool WaitForLevel() const {
        for (i32 i = 0; i < 200; i++) {
            const std::vector<u8> text = cinder::ReadFileBytes(dir + "/conout.txt");
            if (std::string(text.begin(), text.end()).find("Saving level to") != std::string::npos) return true;
            usleep(100000);
        }
        return false;
    }
    ~ServerProcess() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
};

}  // namespace cinder
