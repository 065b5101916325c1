/*
 * Owns the loaded modules and hands out numbers for them; whoever removes one becomes its owner
 * and must take its voice off the mixer before destroying it, as the table does not.
 */
#include "playback/HandleTable.h"

#include <utility>

namespace playback {

std::uint32_t HandleTable::Add(std::unique_ptr<Music> music)
{
    std::uint32_t handle = next_++;
    // After 0xFFFFFFFF the counter wraps to 0, which is passed over, as are handles still in use.
    while (handle == 0 || musics_.contains(handle))
        handle = next_++;
    musics_.emplace(handle, std::move(music));
    return handle;
}

Music* HandleTable::Find(std::uint32_t handle) const
{
    const auto it = musics_.find(handle);
    return it == musics_.end() ? nullptr : it->second.get();
}

std::unique_ptr<Music> HandleTable::Remove(std::uint32_t handle)
{
    const auto it = musics_.find(handle);
    if (it == musics_.end())
        return nullptr;
    std::unique_ptr<Music> music = std::move(it->second);
    musics_.erase(it);
    return music;
}

std::vector<std::unique_ptr<Music>> HandleTable::RemoveAll()
{
    std::vector<std::unique_ptr<Music>> all;
    // Reserved first, so that running out of memory here leaves the table whole.
    all.reserve(musics_.size());
    for (auto& [handle, music] : musics_)
        all.push_back(std::move(music));
    musics_.clear();
    return all;
}

}  // namespace playback
