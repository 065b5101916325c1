#pragma once
// A rip: every section of every module in the packages given, as the tracks
// of one album, rendered on every core. It prints nothing: what a person is
// to hear of it (notes, failures, progress, the files as they are done)
// reaches the caller through RipEvents, and the caller can stop it at any
// time. umxtool's rip and the page's run this.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "audio/AudioFile.h"
#include "operations/Messages.h"
#include "operations/ModuleRendering.h"
#include "operations/SoundTool.h"
#include "rip/RipManifest.h"

struct RipRequest {
    std::string dir = ".";      // the album's folder goes here
    std::string album;          // empty: DefaultAlbum of the first path named
    std::string artist;
    AudioFormat format;         // as WithQuality made it
    RenderQuality quality;
    SectionChoice choice;       // loops and fade; the section is each track's
    unsigned jobs = 1;          // threads, the caller's one of them
    std::string genre = "Soundtrack";
    int year = 0;               // 0: none
    AudioCover cover;           // empty: none
    bool force = false;         // render every track anew, over any file of its name
    std::vector<std::string> named;  // the paths as given, for the album's default name
    // Maps and folders of maps whose songs say where each track plays; empty:
    // the Maps folders beside the Music folders of the packages ripped.
    std::vector<std::string> maps;
};

// Called from any of the rip's threads, never two at once.
// Each note and failure comes with how its user may go on, for the front
// to word.
struct RipEvents {
    std::function<void(const std::string& note, RipHint hint)> note;
    // A package, module or track that failed: PACKAGE and the message.
    std::function<void(const std::string& package, const std::string& message, RipHint hint)> failed;
    // A failure that is no package's: the manifest or playlist not written,
    // the album's folder not rip's to write into.
    std::function<void(const std::string& message, RipHint hint)> error;
    // A track starts or ends rendering; `file` is its name in the album.
    std::function<void(int number, const std::string& file)> started;
    std::function<void(int number)> finished;
    // Seconds of music rendered since the last call, for a time left.
    std::function<void(double seconds)> rendered;
    // Before the renders: how many tracks and seconds of music are to come.
    std::function<void(std::size_t tracks, double seconds)> planned;
    // A track's file, whole, in the album's order.
    std::function<void(const std::string& path)> written;
    // Whether to stop: asked between tracks and every chunk of a render.
    std::function<bool()> cancelled;
};

struct RipOutcome {
    bool failed = false;     // some package, module or track failed
    bool cancelled = false;  // stopped before the end: what is left is whole
    std::string albumDir;    // empty where the album's folder was not made
    std::size_t total = 0;   // tracks of the album
    std::size_t done = 0;    // of them whole in its folder
};

// Rips `packages` (paths, put in the album's order here) into one album. Raises
// RequestError before anything is read where the request cannot be met.
RipOutcome Rip(const RipRequest& request, const std::vector<std::string>& packages, const RipEvents& events);
