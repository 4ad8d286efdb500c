// The program entry.
#include "host/sys.h"

int main(int argc, char** argv) { return SYS_Main(argc, argv); }
