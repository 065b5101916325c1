// The engine's first steps: the files whose bytes decide whether they are
// rip's, then what the journal of a stopped run lists, finished.
#include "rip/RipEngine.h"

#include <algorithm>
#include <set>

#include "extract/FileName.h"
#include "package/Failure.h"
#include "rip/FileHash.h"
#include "rip/RipNotes.h"

using namespace ripnotes;

std::vector<RipStep> RipEngine::IdentifySteps()
{
    // Every name the manifest and its journal know whose size is right but
    // whose time says nothing: its bytes decide.
    std::set<std::string> names;
    const auto need = [&](const std::string& name, const RipFile& recorded) {
        if (StandingIn(snapshot_, name, recorded) == Standing::NeedsHash)
            names.insert(name);
    };
    for (const RipFile& file : before_.Owned())
        need(file.file, file);
    if (before_.playlist)
        need(before_.playlist->file, *before_.playlist);
    for (const RipJournalEntry& e : before_.journal) {
        if (e.identity) {
            need(e.file, *e.identity);
            if (e.kind == RipJournalEntry::Kind::Move)
                need(e.to, *e.identity);
        }
        if (e.over)
            need(e.to, *e.over);
        // A retag under way: what the file is now, whatever it was.
        if (e.kind == RipJournalEntry::Kind::Retag && snapshot_.count(e.file) != 0 && snapshot_.at(e.file).regular &&
            !snapshot_.at(e.file).hash)
            names.insert(e.file);
    }
    std::vector<RipStep> steps;
    for (const std::string& name : names)
        steps.push_back(Step(RipStep::Kind::Identify, name));
    return steps;
}

// The journal of the run before, one entry at a time, each carried out
// again where the folder shows it was not, and passed over where it was or
// where the file is no longer the one it was taken on.
std::optional<RipStep> RipEngine::RecoverStep(const RipReport& report)
{
    // A manifest being written when the run stopped, under its hidden name.
    if (!writingRecovered_) {
        writingRecovered_ = true;
        if (before_.writing && snapshot_.count(*before_.writing) != 0 && snapshot_.at(*before_.writing).regular)
            return Step(RipStep::Kind::Remove, *before_.writing);
    }
    while (recovered_ < before_.journal.size()) {
        const RipJournalEntry& e = before_.journal[recovered_++];
        switch (e.kind) {
        case RipJournalEntry::Kind::Temp:
            if (snapshot_.count(e.file) != 0 && snapshot_.at(e.file).regular)
                return Step(RipStep::Kind::Remove, e.file);
            break;
        case RipJournalEntry::Kind::Move: {
            if (Match(e.file, *e.identity) != FileState::Unchanged)
                break;  // made already, or no longer rip's to move
            const FileState there = snapshot_.count(e.to) == 0 ? FileState::Gone
                                    : e.over                  ? Match(e.to, *e.over)
                                                              : FileState::Changed;
            if (there == FileState::Changed)
                break;
            RipStep step = Step(RipStep::Kind::Move, e.file);
            step.to = e.to;
            step.replace = there == FileState::Unchanged;
            return step;
        }
        case RipJournalEntry::Kind::Remove:
            if (Match(e.file, *e.identity) == FileState::Unchanged)
                return Step(RipStep::Kind::Remove, e.file);
            break;
        case RipJournalEntry::Kind::Retag: {
            const auto found = snapshot_.find(e.file);
            if (found != snapshot_.end() && found->second.regular && found->second.hash)
                before_.Adopt({e.file, found->second.bytes, found->second.modified, found->second.hash});
            break;
        }
        case RipJournalEntry::Kind::Write:
            // The text it was about to replace is rip's too.
            if (e.identity && Match(e.file, *e.identity) == FileState::Unchanged && e.file != manifestName_)
                before_.playlist = e.identity;
            break;
        }
    }
    (void)report;
    return std::nullopt;
}
