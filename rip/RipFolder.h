#pragma once
// The album's folder on the file system, as umxtool's rip carries out the
// engine's steps in it: what it holds, a file as the manifest records it, a
// move that never takes a name a file holds, and a file written whole.
#include <cstdint>
#include <optional>
#include <string>

#include "rip/RipManifest.h"
#include "rip/RipSteps.h"

// What the album's folder holds now, as the decisions take it: a link is no
// file of rip's, whatever it points at.
RipSnapshot SnapshotOf(const std::string& dir);

// The file at `path` as the manifest records it: its size, time and hash
// (HashOfFile: the head alone where `rewritten` bytes of it changed since it
// hashed as `before`). Raises "Cannot open file PATH (WHY)".
RipFile IdentityOf(const std::string& path, const std::string& before = {}, std::uint64_t rewritten = 0);

// `from` to `to`, never over a file unless `replace` says so: a file of its
// user's that appeared since the folder was looked at stays. Raises "Cannot
// write file TO (WHY)".
void MoveFile(const std::string& from, const std::string& to, bool replace);

// `text` into `path` whole (PendingFile): where a file stands there
// (`replace`), under `temp` first. A file that holds the text already is left
// as it is. The file as written.
RipFile WriteWhole(const std::string& path, const std::string& text, bool replace, const std::string& temp);

// rip.json's text where the folder holds one; "" for anything there that is
// no regular file.
std::optional<std::string> ManifestIn(const std::string& path);

// `path` removed; one that is not there is no failure. Raises "Cannot
// remove file PATH (WHY)".
void RemoveFile(const std::string& path);

void SyncFolder(const std::string& dir);
