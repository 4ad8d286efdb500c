// The program entry.
#include "build_stamp.h"   // written by the build each time the engine or this file is built
#include "host/host.h"
#include "host/sys.h"

int main(int argc, char** argv) {
    host_BuildStamp = CINDER_BUILD_STAMP;
    return SYS_Main(argc, argv);
}
