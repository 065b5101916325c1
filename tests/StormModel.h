#pragma once
// The click storm's actions, and what the window should do for each, worked
// out on the side from what the test itself knows: which package each path
// holds, and the rules a person sees (which box, which text, which lines).
// The storm compares the real window with it after every action.
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

namespace fixtures {

enum Action { OpenGood, OpenMissing, OpenGarbage, OpenEmpty, OpenFolder, Cancel, Play, Stop, Restart, Save };

struct Weighted {
    Action action;
    const char* name;
    unsigned weight;
};

inline constexpr Weighted kMix[] = {
    {OpenGood, "Open good package", 15}, {OpenMissing, "Open missing path", 6}, {OpenGarbage, "Open garbage", 6},
    {OpenEmpty, "Open empty file", 6},   {OpenFolder, "Open folder", 4},        {Cancel, "Cancel Open", 5},
    {Play, "Play", 18},                  {Stop, "Stop", 12},                    {Restart, "Restart", 12},
    {Save, "Save", 16},
};

// Picks by weight with nothing but the generator's own output, which the
// standard fixes: a seed gives the same storm with any library.
inline const Weighted& Pick(std::mt19937& random)
{
    unsigned total = 0;
    for (const Weighted& w : kMix)
        total += w.weight;
    unsigned at = random() % total;
    for (const Weighted& w : kMix) {
        if (at < w.weight)
            return w;
        at -= w.weight;
    }
    return kMix[0];
}

struct Expected {
    enum Box { None, Failure, Sound } box = None;
    std::string text;
};

struct StormModel {
    // The summary fields that decide Play and Save.
    std::int32_t size = 0;
    std::int32_t filePos = 0;
    std::string name;
    std::array<char, 3> type{};

    std::string path;   // the current package path
    QStringList lines;  // what the text box holds
    bool loaded = false;  // MusicHandle != 0

    // The full-stop rule of the failure box.
    static std::string Stopped(std::string message)
    {
        if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
            message += '.';
        return message;
    }
    static Expected Fails(const std::string& message) { return {Expected::Failure, Stopped(message)}; }

    // Open of a path that cannot be read: only the name is emptied.
    Expected OpenUnreadable(const std::string& at)
    {
        path = at;
        name.clear();
        return Fails("Cannot open file " + at);
    }

    // Open of a package whose fields are all read and whose lines are listed.
    Expected OpenRead(const std::string& at, std::int32_t newSize, std::int32_t newPos, std::string newName,
                      std::array<char, 3> newType, QStringList newLines)
    {
        path = at;
        size = newSize;
        filePos = newPos;
        name = std::move(newName);
        type = newType;
        lines = std::move(newLines);
        return {};
    }

    // Open of a package read up to an overflow in the FilePos formula: the
    // fields before it are new, FilePos and the text box stay.
    Expected OpenOverflowing(const std::string& at, std::int32_t newSize, std::string newName,
                             std::array<char, 3> newType)
    {
        path = at;
        size = newSize;
        name = std::move(newName);
        type = newType;
        return Fails("Integer overflow");
    }

    // Play: the range is checked, then loaded; only `playable` loads.
    Expected Play(const std::string& playable)
    {
        std::int32_t length;
        if (__builtin_sub_overflow(size, filePos, &length))
            return Fails("Integer overflow");
        if (length < 0 || filePos < 0)
            return Fails("Range check error");
        loaded = path == playable;
        if (!loaded)  // the load gives handle 0, which Play refuses
            return {Expected::Sound, "Can't play music\r\n(error code: 5)"};
        return {};
    }

    std::string Destination(const std::string& prog) const
    {
        std::string d = prog + "/" + name + "." + std::string(type.begin(), type.end());
        return d.substr(0, d.find('\0'));
    }

    // Save, check by check in the order a person would meet them.
    Expected Save(const std::string& prog) const
    {
        namespace fs = std::filesystem;
        std::int32_t count;
        if (__builtin_sub_overflow(size, filePos, &count))
            return Fails("Integer overflow");
        const std::string destination = Destination(prog);
        if (destination.find_first_of("/\\", prog.size() + 1) != std::string::npos)
            return Fails("Cannot open file " + destination);
        if (count < 0 || (count > 0 && filePos < 0))
            return Fails("Range check error");
        std::error_code ec;
        if (!fs::is_regular_file(path, ec))
            return Fails("Cannot open file " + path);
        if (fs::is_directory(destination, ec))
            return Fails("Cannot open file " + destination);
        if (count > 0 && fs::file_size(path, ec) < static_cast<std::uintmax_t>(filePos) + count)
            return Fails("Unexpected end of file " + path);
        if (fs::path(destination).filename().string().size() > 255)  // no file system takes such a name
            return Fails("Cannot open file " + destination);
        return {};
    }
};

}  // namespace fixtures
