// Replacing a file whole: the new contents go to a file beside it, which is renamed over the old
// one only once every byte is written, so that a failed write leaves the old file as it was.
#pragma once
#include <cstddef>

// Writes size bytes as the file at gamePath (mapped as PLAT_MapPath does) through "<path>.tmp".
// On failure the old file is untouched, the scratch file removed, and why holds the reason. A path
// that is there but no regular file (a pipe, a device, a directory) is refused.
bool PLAT_ReplaceFile(const char* gamePath, const void* data, size_t size, char* why, size_t whySize);
