/*
 * Turns the list of steps a rip is about to take into the journal array of rip.json, and back into
 * entries for the next run. RipRecord::Text calls JournalJson and RipRecord::Parse calls
 * JournalOf, reporting whatever that throws as a damaged manifest. Both directions share the step
 * names in kKinds, and a name outside it ends the reading instead of being skipped.
 */
#include "rip/RipJournal.h"

#include <stdexcept>

using Json = nlohmann::ordered_json;

namespace {

// Indexed by the value of RipJournalEntry::Kind, so the order must follow the enum: Move is 1 and
// reads "move". A kind added there needs its word here and a higher 5 in JournalOf.
constexpr const char* kKinds[] = {"temp", "move", "retag", "remove", "write"};

Json IdentityJson(const RipFile& file)
{
    // The name is left out, as the entry's own "file" or "to" gives it; IdentityOf takes it from
    // there.
    Json json{{"bytes", file.bytes}};
    if (file.modified)
        json["modified"] = *file.modified;
    if (file.hash)
        json["hash"] = *file.hash;
    return json;
}

RipFile IdentityOf(const std::string& name, const Json& json)
{
    RipFile file{name, json.at("bytes").get<std::uintmax_t>(), std::nullopt, std::nullopt};
    if (json.contains("modified"))
        file.modified = json.at("modified").get<std::int64_t>();
    if (json.contains("hash"))
        file.hash = json.at("hash").get<std::string>();
    return file;
}

}  // namespace

Json JournalJson(const std::vector<RipJournalEntry>& journal)
{
    Json entries = Json::array();
    for (const RipJournalEntry& e : journal) {
        Json entry{{"step", kKinds[static_cast<int>(e.kind)]}, {"file", e.file}};
        if (e.kind == RipJournalEntry::Kind::Move)
            entry["to"] = e.to;
        if (e.identity)
            entry["as"] = IdentityJson(*e.identity);
        if (e.over)
            entry["over"] = IdentityJson(*e.over);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<RipJournalEntry> JournalOf(const Json& json)
{
    std::vector<RipJournalEntry> journal;
    for (const Json& entry : json) {
        RipJournalEntry e;
        const std::string step = entry.at("step").get<std::string>();
        int kind = 0;
        while (kind < 5 && step != kKinds[kind])
            ++kind;
        if (kind == 5)
            throw std::runtime_error("a journal step \"" + step + "\" rip does not know");
        e.kind = static_cast<RipJournalEntry::Kind>(kind);
        e.file = entry.at("file").get<std::string>();
        if (e.kind == RipJournalEntry::Kind::Move)
            e.to = entry.at("to").get<std::string>();
        // A move's identity comes back under the name it moves to, though RipEngine::Decide
        // records it under the old one.
        if (entry.contains("as"))
            e.identity = IdentityOf(e.kind == RipJournalEntry::Kind::Move ? e.to : e.file, entry.at("as"));
        if (entry.contains("over"))
            e.over = IdentityOf(e.to, entry.at("over"));
        // Every step but a temporary name's is checked against what it was.
        if (!e.identity && (e.kind == RipJournalEntry::Kind::Move || e.kind == RipJournalEntry::Kind::Remove))
            throw std::runtime_error("a journal step without the file it was taken on");
        journal.push_back(std::move(e));
    }
    return journal;
}
