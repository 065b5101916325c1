#include <bit>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "Commands.h"
#include "PathText.h"
#include "SoundTool.h"
#include "extract/Extract.h"
#include "package/Failure.h"
#include "package/PackageSummary.h"
#include "playback/Sound.h"

namespace {

constexpr std::uint32_t kRate = 44100;  // what Sound_MusicRender gives before any Sound_Init
constexpr std::size_t kChunkFrames = 16384;
constexpr std::size_t kHeaderBytes = 44;

void PutLE(std::uint8_t* at, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A 16-bit stereo PCM WAV file, written in a hidden file beside its name and
// given the name only when whole: a failure or Ctrl-C leaves nothing behind.
class WavOutput {
public:
    explicit WavOutput(std::string path) : path_(std::move(path))
    {
        const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
        std::mt19937 random(std::random_device{}());
        for (int i = 0; i < 100 && !file_; ++i) {
            temp_ = folder / (".umx-render-" + std::to_string(random()) + ".tmp");
            errno = 0;
            file_.reset(std::fopen(temp_.c_str(), "wbx"));  // never one that is there
            if (!file_ && errno != EEXIST)
                break;
        }
        if (!file_) {
            temp_.clear();
            RaiseCannotOpen(path_);
        }
        std::setvbuf(file_.get(), nullptr, _IONBF, 0);  // whole chunks: a buffer would only copy
        WriteBytes(std::vector<std::uint8_t>(kHeaderBytes));  // sizes come at the end
    }
    ~WavOutput()
    {
        file_.reset();
        if (!temp_.empty()) {
            std::error_code ec;
            std::filesystem::remove(temp_, ec);
        }
    }
    WavOutput(const WavOutput&) = delete;
    WavOutput& operator=(const WavOutput&) = delete;

    void Write(std::span<std::int16_t> samples)
    {
        if constexpr (std::endian::native == std::endian::big) {
            for (std::int16_t& s : samples)
                s = static_cast<std::int16_t>((static_cast<std::uint16_t>(s) >> 8) | (static_cast<std::uint16_t>(s) << 8));
        }
        dataBytes_ += samples.size_bytes();
        if (dataBytes_ > 0xFFFFFFFFull - (kHeaderBytes - 8))
            throw Failure(kCannotWriteFile + path_ + " (longer than a WAV file holds)");
        WriteBytes(std::as_bytes(samples));
    }

    void Commit()
    {
        std::uint8_t header[kHeaderBytes] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
        const auto data = static_cast<std::uint32_t>(dataBytes_);
        PutLE(header + 4, data + kHeaderBytes - 8, 4);
        PutLE(header + 16, 16, 4);             // fmt chunk size
        PutLE(header + 20, 1, 2);              // PCM
        PutLE(header + 22, 2, 2);              // channels
        PutLE(header + 24, kRate, 4);
        PutLE(header + 28, kRate * 2 * 2, 4);  // bytes per second
        PutLE(header + 32, 2 * 2, 2);          // bytes per frame
        PutLE(header + 34, 16, 2);             // bits per sample
        std::copy_n("data", 4, header + 36);
        PutLE(header + 40, data, 4);
        if (std::fseek(file_.get(), 0, SEEK_SET) != 0)
            RaiseCannotWrite();
        WriteBytes(std::as_bytes(std::span(header)));
        if (std::fclose(file_.release()) != 0)  // a close can be the first to learn the disk is full
            RaiseCannotWrite();
        std::error_code ec;
        std::filesystem::rename(temp_, path_, ec);
        if (ec)
            RaiseCannotOpen(path_);
        temp_.clear();
    }

private:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    [[noreturn]] void RaiseCannotWrite() const { throw Failure(kCannotWriteFile + path_); }
    template <class Bytes>
    void WriteBytes(const Bytes& bytes)
    {
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size())
            RaiseCannotWrite();
    }

    std::string path_;
    std::filesystem::path temp_;
    std::unique_ptr<std::FILE, Closer> file_;
    std::uint64_t dataBytes_ = 0;
};

// Returns 0 when the arguments are good, else the usage exit status.
int ParseArgs(CommandArgs args, std::string& file, std::string& out)
{
    std::size_t files = 0;
    bool onlyFiles = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
            if (files++ == 0)
                file = arg;
        } else if (arg == "--") {
            onlyFiles = true;
        } else if (arg == "-o" && i + 1 < args.size() && !args[i + 1].empty()) {
            out = args[++i];
        } else {
            ReportError("render: bad option '" + std::string(arg) + "' (see umxtool --help)");
            return 2;
        }
    }
    if (files != 1) {
        ReportError("render needs one FILE (see umxtool --help)");
        return 2;
    }
    return 0;
}

}  // namespace

int RunRender(CommandArgs args)
{
    std::string path, out;
    if (const int usage = ParseArgs(args, path, out))
        return usage;
    CatchInterrupts();
    StatusLine status;
    try {
        TPackageSummary summary;
        const LoadedMusic music(LoadPackageModule(path, summary));
        if (out.empty())
            out = CheckedSavePath(summary, ".") + ".wav";
        WavOutput wav(out);
        std::vector<std::int16_t> chunk(2 * kChunkFrames);
        std::size_t rendered = 0;
        auto shown = std::chrono::steady_clock::time_point{};
        while (const std::size_t frames = Sound_MusicRender(music.Handle(), chunk.data(), kChunkFrames)) {
            wav.Write(std::span(chunk).first(2 * frames));
            rendered += frames;
            if (Interrupted())
                return kInterruptedStatus;
            if (const auto now = std::chrono::steady_clock::now(); now - shown >= std::chrono::milliseconds(200)) {
                status.Show("Rendering " + PathText(out) + ": " + Clock(rendered));
                shown = now;
            }
        }
        wav.Commit();
        status.Wipe();
        std::cout << PathText(out) << std::endl;
        return 0;
    } catch (const Failure& f) {
        status.Wipe();
        ReportError(PathText(f.what()));
        return 1;
    }
}
