/*
 * Reads the page's JSON into a rip request and carries track tags to JSON and back. RipRequestOf()
 * fills in defaults, then checks loops, fade and year before it loads the cover from the file
 * system. Tags travel without the cover: TagsToJson() leaves it out and TagsOf() takes it from the
 * request it is given.
 */
#include "RipJson.h"

#include "audio/AudioCover.h"
#include "operations/ModuleRendering.h"
#include "operations/SoundTool.h"
#include "package/Failure.h"

namespace {

std::string NumberText(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

RipRequest RipRequestOf(const std::string& text)
{
    const Json json = Json::parse(text);
    RipRequest request;
    request.quality = QualityOf({});
    // A key left out takes the default given here, but one of the wrong type, such as text for the
    // loops, throws.
    request.format = WithQuality(PickFormat("", json.value("format", std::string("flac"))), request.quality.audio);
    request.choice.loops = json.value("loops", 2);
    request.choice.fade = json.value("fade", 10.0);
    CheckOption(request.choice.loops >= 1 && request.choice.loops <= kMostLoops, "--loops", kLoopsRule,
                std::to_string(request.choice.loops));
    CheckOption(request.choice.fade >= 0 && request.choice.fade <= kMostFadeSeconds, "--fade", kFadeRule,
                NumberText(request.choice.fade));
    request.album = json.value("album", std::string());
    request.artist = json.value("artist", std::string());
    request.genre = json.value("genre", std::string("Soundtrack"));
    request.year = json.value("year", 0);
    // 0 passes because it is the default for a year left out.
    CheckOption(request.year >= 0 && request.year <= 9999, "--year", "a year from 1 to 9999",
                std::to_string(request.year));
    // From the top of what was opened: "Game/Music/A.umx" names the album
    // "Game" as umxtool names it, never after the worker's own folders.
    const std::string first = json.value("first", std::string());
    if (!first.empty())
        request.named = {"/" + first};
    const std::string cover = json.value("cover", std::string());
    if (!cover.empty()) {
        const std::string shown = json.value("coverName", cover);
        try {
            request.cover = LoadCover(cover);
        } catch (const Failure& f) {
            // A message that starts with the cover's path in the module's file system gets the
            // shown name there instead: "/in/1 is neither ..." becomes "notes.txt is neither ...".
            // The reason is passed on unchanged.
            std::string message = f.what();
            if (message.rfind(cover, 0) == 0)
                message = shown + message.substr(cover.size());
            throw Failure(message, f.Reason());
        }
    }
    return request;
}

Json TagsToJson(const AudioTags& tags)
{
    return Json{{"title", tags.title},           {"artist", tags.artist},         {"album", tags.album},
                {"albumArtist", tags.albumArtist}, {"trackNumber", tags.trackNumber}, {"trackTotal", tags.trackTotal},
                {"genre", tags.genre},           {"comment", tags.comment},       {"year", tags.year}};
}

AudioTags TagsOf(const Json& json, const RipRequest& request)
{
    AudioTags tags;
    // at() throws for a missing key, so the tags must be complete; there are no defaults here as
    // in RipRequestOf().
    tags.title = json.at("title").get<std::string>();
    tags.artist = json.at("artist").get<std::string>();
    tags.album = json.at("album").get<std::string>();
    tags.albumArtist = json.at("albumArtist").get<std::string>();
    tags.trackNumber = json.at("trackNumber").get<int>();
    tags.trackTotal = json.at("trackTotal").get<int>();
    tags.genre = json.at("genre").get<std::string>();
    tags.comment = json.at("comment").get<std::string>();
    tags.year = json.at("year").get<int>();
    tags.cover = request.cover;
    return tags;
}
