#pragma once
// The one edge of every call the page makes: whatever an action raised
// becomes the text umxtool prints for it on standard error after
// "umxtool: ", but in the page's words where umxtool's name its options,
// and nothing is ever thrown into JavaScript.
#include <nlohmann/json.hpp>

#include <string>

using Json = nlohmann::ordered_json;

// The text of the exception being handled (call inside a catch): a Failure
// of `file` as ReportFailure words it, a RequestError as it is (the page's
// checks and the operations asked by the page word it for the page: no
// pointer to umxtool's help), running out of memory as "FILE: Out of
// memory", and anything else by its own words.
std::string CaughtText(const std::string& file);

// JSON text, always valid UTF-8: package text is made UTF-8 before it gets
// here, and anything that is not is replaced.
std::string Dumped(const Json& value);

// {"error": TEXT}
std::string ErrorJson(const std::string& text);

// {"file": PATH, "name": its file name}: a file a call wrote for the page.
Json FileJson(const std::string& path);

// Raises a RequestError as umxtool's option checks refuse, but naming the
// page's control: "CONTROL: RULE, not VALUE", where `ok` is false.
void CheckOption(bool ok, const std::string& control, const std::string& rule, const std::string& value,
                 bool quoted = false);
