#pragma once
// pack's rules and its writing, shared by umxtool and the page: which
// names, versions and GUIDs a package takes, and the module written into a
// package of the games' editor's layout, whole under its name or not at
// all. Standard library only.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "extract/PendingFile.h"

// What a package name may be: the music object's name, and by default the
// package file's.
inline constexpr const char* kPackageNameRule = "1 to 63 ASCII letters, digits, _ or -";
bool IsPackageName(const std::string& name);

// The rules of --version, --name and --guid, as their checks state them
// ("RULE, not VALUE").
inline constexpr const char* kPackVersionRule = "packages are written in version 61, 68 or 69";
inline const std::string kPackNameRule = std::string("a name is ") + kPackageNameRule;
inline constexpr const char* kGuidRule = "a GUID is 32 hex digits";
bool IsGuidText(const std::string& hex);

using Guid = std::array<std::uint8_t, 16>;

struct PackRequest {
    int version = 69;
    std::string name;  // empty: the module file's name without its extension
    std::string type;  // empty: what the module's header shows
    std::string guid;  // 32 hex digits; empty: a new random one
    std::string module;
};

// The package's name. Raises RequestError where it cannot be a package's: "the
// name "NAME" cannot be a package's: ..." (with " (give one with --name)"
// where it was taken from the module's file name).
std::string PackName(const PackRequest& request);

// Writes the package of `request`'s module named `name` to `out`. Returns
// the GUID written. Raises RequestError where --type contradicts the module's
// header, and Failure where the module cannot be packed ("MODULE is empty:
// ...", "... is not a tracker module: ...", "... is too large for a
// package: ...") or read, or `out` written.
Guid WritePackage(const PackRequest& request, const std::string& name, const std::string& out, Replace replace,
                  const std::function<bool()>& interrupted = {});
