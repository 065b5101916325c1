#include "operations/OpenPackage.h"

#include "operations/Modules.h"

OpenPackage::OpenPackage(const std::string& path, Reading reading) : path_(path), file_(path)
{
    WithinMemory([&] { ReadMusicList(file_, path_, reading, tables_); });
}

TMusicExport OpenPackage::Module(int number) const
{
    return TableModule(path_, number, tables_);
}

ModuleBytes OpenPackage::Bytes(const TMusicExport& module) const
{
    ModuleBytes bytes;
    bytes.size = static_cast<std::size_t>(module.Size);
    // Not zeroed first: every byte is read over, and a module of a gigabyte
    // would be written twice. The page's libc++ (emscripten's) has no
    // make_unique_for_overwrite yet; its modules come from a browser's files.
    bytes.data = WithinMemory([&] {
#if defined(__cpp_lib_smart_ptr_for_overwrite)
        return std::make_unique_for_overwrite<char[]>(bytes.size);
#else
        return std::make_unique<char[]>(bytes.size);
#endif
    });
    if (file_.ReadAt(module.Offset, bytes.Span()) != bytes.size)
        throw Failure(kUnexpectedEndOfFile + path_);
    return bytes;
}
