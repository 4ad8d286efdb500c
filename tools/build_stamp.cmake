# Writes the header that holds when the program was built: run by the build, not by the configure.
string(TIMESTAMP _stamp "%Y-%m-%d %H:%M:%S")
file(WRITE ${OUT} "#define CINDER_BUILD_STAMP \"${_stamp}\"\n")
