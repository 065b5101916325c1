/*
 * Opens a package and reads its music list on construction, then gives out modules and their bytes
 * from that same file.
 */
#include "OpenPackage.h"

#include "Modules.h"

OpenPackage::OpenPackage(const std::string& path, Reading reading) : path_(path), reading_(reading), file_(path)
{
    WithinMemory([&] { ReadMusicList(file_, path_, reading_, tables_); });
}

TMusicExport OpenPackage::Module(int number) const
{
    return TableModule(path_, number, tables_);
}

std::vector<char> OpenPackage::Bytes(const TMusicExport& module) const
{
    std::vector<char> bytes = WithinMemory([&] { return std::vector<char>(static_cast<std::size_t>(module.Size)); });
    // A short read raises, so a caller never gets a buffer with an unfilled end.
    if (file_.ReadAt(module.Offset, bytes) != bytes.size())
        throw Failure(kUnexpectedEndOfFile + path_);
    return bytes;
}
