// Whatever "pathlist.xml" holds, loading never fails, and recording a file into it leaves a file
// that the next load reads with that file's values: the list never locks up an update.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "launcher/infrastructure/verification/LocalPathList.h"

namespace {

namespace fs = std::filesystem;

// One folder per process, so that runs beside each other never share a file.
struct FuzzFolder {
    fs::path path;
    FuzzFolder() {
        std::string name = (fs::temp_directory_path() / "launcher-fuzz-pathlist-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) std::abort();
        path = name;
    }
    ~FuzzFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using launcher::infrastructure::parsers::PatchFile;
    using launcher::infrastructure::verification::LocalPathList;
    static FuzzFolder folder;
    const auto logger = launcher::infrastructure::logging::Logger::Null();
    {
        std::ofstream out(folder.path / "pathlist.xml", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    LocalPathList list(logger, folder.path);
    list.LoadAsync();

    PatchFile recorded;
    recorded.FileName = "System\\Fuzz Файл.bin";
    recorded.Size = 1234567;
    recorded.Checksum = 0xABCDEF01;
    recorded.Original = 0x10;
    list.AddOrUpdateAsync(recorded);  // must not fail on anything the file held

    LocalPathList reread(logger, folder.path);
    reread.LoadAsync();
    const auto entry = reread.GetFileInfo("system\\fuzz файл.bin");
    if (!entry || entry->Size != recorded.Size || entry->Checksum != recorded.Checksum ||
        entry->Original != recorded.Original)
        std::abort();
    return 0;
}
