#pragma once
// The calls the page's worker makes (web/README.md). Paths are in the
// worker's file system; every call returns JSON text, a failure included,
// and none throws.
#include <emscripten/val.h>

#include <string>

std::string version();
std::string listPackage(std::string path);
std::string sections(std::string path, int module);
std::string saveModule(std::string path, int module, std::string outFolder);
std::string saveAll(std::string pathsJson, std::string outFolder);
std::string render(std::string path, int module, int section, int loops, double fade, std::string format,
                   std::string outFolder);
// `type` "" takes the module's header's, as pack without --type.
// render, calling `progress` (a function, or undefined) with the share of the
// planned frames rendered after each chunk. Refuses in the page's words,
// before a frame is rendered, a file that could pass 2 GiB.
std::string renderWithProgress(std::string path, int module, int section, int loops, double fade,
                               std::string format, std::string outFolder, emscripten::val progress);
std::string pack(std::string modulePath, int version, std::string name, std::string outFolder, std::string guid,
                 std::string type);
