// Basic fixed-width types shared by every module.
#pragma once
#include <cstddef>
#include <cstdint>

typedef uint8_t u8;
typedef int8_t i8;
typedef uint16_t u16;
typedef int16_t i16;
typedef uint32_t u32;
typedef int32_t i32;
typedef uint64_t u64;
typedef int64_t i64;
typedef float f32;
typedef double f64;

typedef f32 Vec3[3];

// printf-style format checking for the engine's own formatters.
#define CINDER_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
