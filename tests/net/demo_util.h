// Demo files made byte by byte for the demo and presentation queue tests.
#pragma once
#include <cstdio>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "core/bytes.h"

namespace demotest {

struct Record {
    f32 time;
    std::vector<u8> bytes;   // flags byte and message; n is their count
    u32 n = 0;               // when not 0, written as n instead of the count
};

inline ByteWriter Header(const char* magic = "MORVDEMO", f32 version = 0.5f, i32 format = 8) {
    ByteWriter w;
    BW_Bytes(&w, magic, 8);
    BW_U32(&w, 0);
    BW_F32(&w, version);
    BW_I32(&w, format);
    BW_F32(&w, 0);
    BW_Zeros(&w, 44);
    return w;
}

inline ByteWriter Demo(const std::vector<Record>& records, ByteWriter w = Header()) {
    for (const Record& r : records) {
        BW_F32(&w, r.time);
        BW_U32(&w, r.n ? r.n : (u32)r.bytes.size());
        BW_Bytes(&w, r.bytes.data(), r.bytes.size());
    }
    return w;
}

inline void Write(const std::string& path, const std::vector<u8>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

}  // namespace demotest
