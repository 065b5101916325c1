#pragma once
// An object's properties as a package stores them, read within its data:
// each property's header, then its value where it is one the caller asked
// for, passed over by its size otherwise, unread.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TableCursor;
struct TPackageIndex;
struct TExport;

// Property types as the format numbers them; only these have their value read.
enum class PropertyType : std::uint8_t { Byte = 1, Int = 2, Bool = 3, Object = 5, Name = 6, String = 7, Str = 13 };

struct TProperty {
    std::size_t Wanted = 0;   // which of the names asked for
    PropertyType Type{};
    std::int32_t Number = 0;  // byte, int, bool (0 or 1), a checked object reference, a checked name index
    std::string Text;         // string and str: the bytes up to the first zero
};

// Reads the data `at` stands at, up to `end`: the state frame where the
// export's flags say it has one, then the properties up to None, after
// which `at` is left. Returns those named in `wanted` (case ignored) that
// are of a type above and the first element of their array, in the order
// stored. `whose` names the object in every message ("export 13
// (LevelInfo0)"); the messages are listed in MapMusic.h.
std::vector<TProperty> ReadProperties(TableCursor& at, const TPackageIndex& index, const TExport& e, std::int64_t end,
                                      const std::string& whose, std::span<const std::string_view> wanted);
