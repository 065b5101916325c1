#pragma once
// pack's rules and its writing, shared by umxtool and the page: which
// names, versions and GUIDs a package takes, and the module written into a
// package of the games' editor's layout, whole under its name or not at
// all. Standard library only.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "extract/PendingFile.h"
#include "operations/Messages.h"

// What a package name may be: the music object's name, and by default the
// package file's. The games refer to music as PACKAGE.NAME, so a name holds
// nothing that would end or split it, and none of the names the package's
// tables hold for their own (None, Core, Engine, Class, Package, Music, in
// any case).
inline constexpr std::size_t kMostPackageNameLength = 63;
inline constexpr const char* kPackageNameRule = "1 to 63 ASCII letters, digits and _";
bool IsPackageName(const std::string& name);

// `name` made one a package can take: every character other than an ASCII
// letter, digit or _ as _, each run of _ as one, none first or last, and
// cut to 63 characters. Empty where nothing is left, or only one of the
// names the package's tables hold for their own.
std::string SuggestedPackageName(const std::string& name);

// The rules of --version and --guid, as their checks state them ("RULE,
// not VALUE").
inline constexpr const char* kPackVersionRule = "packages are written in version 61, 68 or 69";
inline constexpr const char* kGuidRule = "a GUID is 32 hex digits";
bool IsGuidText(const std::string& hex);

using Guid = std::array<std::uint8_t, 16>;

struct PackRequest {
    int version = 69;
    // The music object's name as given; none: the package file's name
    // without ".umx", else the module file's without its extension.
    std::optional<std::string> name;
    std::string type;  // empty: what the module's header shows
    std::string guid;  // 32 hex digits; empty: a new random one
    std::string module;
    std::string package;  // the package's file where it is named; empty where it is named after NAME
    Asker asker = Asker::CommandLine;  // whose words a refusal tells the remedy in
};

struct PackNaming {
    std::string name;  // the music object's, and the package file's where it is named after it
    std::string note;  // empty, or what was done to a name taken from a file's: said
};

// The package's name. A name given that cannot be a package's raises
// RequestError, suggesting one that can: "the name "My Song (final)" cannot
// be a package's (letters, digits and _ only): try --name My_Song_final"
// ("(1 to 63 characters)" for one too long; the page's: "try
// My_Song_final"). A name taken from a file's is made one that can, and the
// note says so; where none can be made of it, RequestError says why and
// adds " (give one with --name)" (the page's: " (type one under Name)").
PackNaming PackName(const PackRequest& request);

// Writes the package of `request`'s module named `name` to `out`. Returns
// the GUID written. Raises RequestError where --type (the page's Type)
// contradicts the module's header, and Failure where the module cannot be packed ("MODULE is empty:
// ...", "... is not a tracker module: ...", "... is too large for a
// package: ...") or read, or `out` written.
Guid WritePackage(const PackRequest& request, const std::string& name, const std::string& out, Replace replace,
                  const std::function<bool()>& interrupted = {});
