#pragma once
// rip.json, what a rip made and from what, and the playlist beside it. The
// manifest is rewritten whole after every track, so that whatever stops a
// run, it tells which tracks are whole; the next run keeps those that would
// come out the same.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audio/AudioFile.h"
#include "operations/ModuleRendering.h"

struct RipFailure {
    std::string package;
    std::string module;  // empty: the whole package
    int section = -1;    // -1: the whole module
    std::string error;
};

struct RipStub {
    std::string package;
    std::string module;
};

struct RipSilent {
    std::vector<std::string> packages;
    std::string module;
    int section = 0;
    std::string sha256;
};

// One section of a module that sounds: one file of the album.
struct RipTrack {
    enum class State { Pending, Done, Failed };
    std::size_t module = 0;  // of the run's modules
    int section = 0;
    int sections = 1;        // of its module
    int number = 0;          // from 1
    std::string file;        // its name in the album's folder
    AudioTags tags;
    std::vector<std::string> packages;
    std::string moduleName;
    std::string sha256;
    State state = State::Pending;
    bool written = false;        // by this run
    std::uint64_t frames = 0;    // rendered by this run
    double seconds = 0;          // kept from an earlier run
    std::uintmax_t bytes = 0;    // the file's
};

// How the tracks are rendered, as rip.json records it: what makes a file of
// an earlier run the one this run would make.
nlohmann::ordered_json RipOptionsJson(const AudioFormat& format, const RenderQuality& quality,
                                      const SectionChoice& choice);

class RipRecord {
public:
    static RipRecord Start(const std::string& album, const std::string& artist, nlohmann::ordered_json options);
    // The manifest at `path`; an empty record where there is none, and, with
    // a note handed to `note`, where it cannot be read.
    static RipRecord Read(const std::string& path, const std::function<void(const std::string&)>& note);

    // Whether this record left section `section` of the module out as silent,
    // rendered as `now` renders.
    bool KnowsSilent(const std::string& sha256, int section, const RipRecord& now) const;
    // Whether it lists a track in `file`: a file rip made, to replace.
    bool Owns(const std::string& file) const;
    // Whether it lists `track` made as `now` makes it, and its file in
    // albumDir is still whole (its size): the track's length and size are
    // then taken from it.
    bool Kept(RipTrack& track, const std::string& albumDir, const RipRecord& now) const;

    // Writes the manifest of the tracks done, in order, and of what was left
    // out, found to be a stub, or failed, whole or not at all. Raises what
    // PendingFile raises.
    void Write(const std::string& path, const std::vector<RipTrack>& tracks, std::uint32_t rate) const;

    std::string album;
    std::string artist;
    nlohmann::ordered_json options;
    std::vector<RipSilent> silent;
    std::vector<RipStub> stubs;
    std::vector<RipFailure> failures;

private:
    nlohmann::ordered_json tracks_ = nlohmann::ordered_json::array();  // as read
};

// ALBUM.m3u8 of the tracks done, in order, with their lengths, whole or not
// at all. Raises what PendingFile raises.
void WritePlaylist(const std::string& path, const std::vector<RipTrack>& tracks, std::uint32_t rate);
