#include "extract/FileName.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "package/RawText.h"

namespace {

// Control characters (C0, DEL and the C1 block, which Windows-1252 maps
// five of its bytes to) and separators become "_": a name must neither move
// a terminal's cursor when it is printed nor lead into another folder.
std::string Safe(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(utf8[i]);
        const bool c1 = b == 0xC2 && i + 1 < utf8.size() && static_cast<std::uint8_t>(utf8[i + 1]) < 0xA0;
        if (b < 0x20 || b == 0x7F || b == '/' || b == '\\') {
            out += '_';
        } else if (c1) {
            out += '_';
            ++i;
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

// The longest start of utf8 of at most `bytes` bytes that ends between two
// characters.
std::string CutTo(std::string text, std::size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<std::uint8_t>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

std::string PackageStem(const std::string& packagePath)
{
    std::string stem = Safe(MessageToUtf8(std::filesystem::path(packagePath).stem().string()));
    if (stem.empty())
        stem = "_";
    if (stem.front() == '.')
        stem.front() = '_';
    return stem;
}

}  // namespace

std::string TModuleFileName::Text(int n) const
{
    std::string text = Name;
    if (n > 1)
        text += " (" + std::to_string(n) + ")";
    if (!Type.empty())
        text += "." + Type;
    return text;
}

TModuleFileName ModuleFileName(std::string_view rawName, std::string_view rawType, const std::string& packagePath,
                               std::size_t longest)
{
    const std::size_t room = longest > 2 * kNameSuffixRoom ? longest - kNameSuffixRoom : longest / 2;
    // Every byte stays at least one byte in UTF-8: what lies beyond the room
    // is never needed, however long the package's name.
    TModuleFileName file;
    file.Type = CutTo(Safe(RawTextToUtf8(rawType.substr(0, room))), room / 2 > 1 ? room / 2 - 1 : 0);
    file.Name = Safe(RawTextToUtf8(rawName.substr(0, room)));
    if (file.Name.empty() || file.Name.front() == '.')
        file.Name = PackageStem(packagePath);
    const std::size_t typeBytes = file.Type.empty() ? 0 : file.Type.size() + 1;
    file.Name = CutTo(std::move(file.Name), room > typeBytes ? room - typeBytes : 1);
    if (file.Name.empty())
        file.Name = "_";
    return file;
}

std::string RunNames::Free(const std::string& folder, const TModuleFileName& name) const
{
    for (int n = 1;; ++n) {
        std::string path = (std::filesystem::path(folder) / name.Text(n)).string();
        if (taken_.count(FoldCase(std::filesystem::path(path).lexically_normal().string())) == 0)
            return path;
    }
}

void RunNames::Take(const std::string& path)
{
    taken_.insert(FoldCase(std::filesystem::path(path).lexically_normal().string()));
}

std::string FoldCase(std::string_view utf8)
{
    std::string out(utf8);
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto& b = reinterpret_cast<std::uint8_t&>(out[i]);
        if (b >= 'A' && b <= 'Z') {
            b = static_cast<std::uint8_t>(b + 0x20);
        } else if ((b == 0xC3 || b == 0xC5) && i + 1 < out.size()) {
            auto& next = reinterpret_cast<std::uint8_t&>(out[i + 1]);
            if (b == 0xC3 && next >= 0x80 && next <= 0x9E && next != 0x97) {
                next = static_cast<std::uint8_t>(next + 0x20);  // À..Þ, but not ×
            } else if (b == 0xC5 && (next == 0xA0 || next == 0x92 || next == 0xBD)) {
                next = static_cast<std::uint8_t>(next + 1);  // Š Œ Ž
            } else if (b == 0xC5 && next == 0xB8) {
                b = 0xC3;  // Ÿ is ÿ's capital
                next = 0xBF;
            }
            ++i;
        }
    }
    return out;
}
