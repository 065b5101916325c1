#pragma once
// What the page's rip hands the core and the render module, as JSON: the
// request (umxtool rip's options) and a track's tags. Both modules read them
// the one way.
#include <string>

#include "Caught.h"
#include "rip/Rip.h"

// {"format", "loops", "fade", "album", "artist", "genre", "year", "cover",
// "coverName", "first"}: `cover` a path in this module's file system (""
// none), shown as `coverName`; `first` the first package's path, for the
// album's default name. Raises a RequestError in umxtool rip's words where
// an option is out of its range, and the cover's Failure naming `coverName`
// ("notes.txt is neither a PNG nor a JPEG image").
RipRequest RipRequestOf(const std::string& json);

Json TagsToJson(const AudioTags& tags);
// The tags as TagsToJson gives them, the cover the request's.
AudioTags TagsOf(const Json& json, const RipRequest& request);
