#pragma once
// SHA-256 (FIPS 180-4): what rip.json names a module by, so that a later run
// knows the module it ripped whatever package it now comes in.
#include <span>
#include <string>

// The digest of `bytes` as 64 lower-case hex digits.
std::string Sha256Hex(std::span<const char> bytes);
