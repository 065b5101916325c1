#pragma once
// The calls the page's worker makes (web/README.md). Paths are in the
// worker's file system; every call returns JSON text, a failure included,
// and none throws.
#include <string>

std::string version();
std::string listPackage(std::string path);
std::string sections(std::string path, int module);
std::string saveModule(std::string path, int module, std::string outFolder);
std::string saveAll(std::string pathsJson, std::string outFolder);
std::string render(std::string path, int module, int section, int loops, double fade, std::string format,
                   std::string outFolder);
std::string pack(std::string modulePath, int version, std::string name, std::string outFolder, std::string guid);
