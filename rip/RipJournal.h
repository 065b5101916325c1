#pragma once
// What a rip is about to do in the album's folder, recorded in rip.json
// before it does it, so that the next run can finish it whatever stopped
// this one: a kill, a crash, a full disk. Every step it lists can be carried
// out again, or found done, by what the folder holds: each file is known by
// its size and the hash of its bytes.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "rip/RipManifest.h"

nlohmann::ordered_json JournalJson(const std::vector<RipJournalEntry>& journal);
// Raises what nlohmann::json raises where an entry is damaged.
std::vector<RipJournalEntry> JournalOf(const nlohmann::ordered_json& json);
