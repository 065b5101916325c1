#pragma once
// The one edge of every call the page makes: whatever an action raised
// becomes the text umxtool prints for it on standard error after
// "umxtool: ", and nothing is ever thrown into JavaScript.
#include <nlohmann/json.hpp>

#include <string>

using Json = nlohmann::ordered_json;

// The text of the exception being handled (call inside a catch): a Failure
// of `file` as ReportFailure words it, a RequestError as `command`'s usage
// line, running out of memory as "FILE: Out of memory", and anything else
// by its own words.
std::string CaughtText(const std::string& file, const std::string& command);

// JSON text, always valid UTF-8: package text is made UTF-8 before it gets
// here, and anything that is not is replaced.
std::string Dumped(const Json& value);

// {"error": TEXT}
std::string ErrorJson(const std::string& text);

// {"file": PATH, "name": its file name}: a file a call wrote for the page.
Json FileJson(const std::string& path);

// Raises a RequestError in the words umxtool's option checks refuse with,
// "--OPTION: RULE, not VALUE", where `ok` is false.
void CheckOption(bool ok, const std::string& option, const std::string& rule, const std::string& value,
                 bool quoted = false);
