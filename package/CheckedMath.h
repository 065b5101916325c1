#pragma once
#include <cstdint>

// Package values are signed 32-bit; any sum or difference that leaves that
// range is a damaged package, not a number to wrap around.
std::int32_t CheckedAdd(std::int32_t a, std::int32_t b);  // raises "Integer overflow"
std::int32_t CheckedSub(std::int32_t a, std::int32_t b);  // raises "Integer overflow"

// A package value handed on as an offset or length must not be negative.
std::uint32_t CheckedUnsigned(std::int32_t v);  // raises "Range check error"
