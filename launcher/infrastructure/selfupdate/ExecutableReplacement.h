#pragma once
// Puts a new program in place of the running executable. Afterwards `running` holds the
// program's bytes with the old file's permission bits (the exec bit above all), and running + ".old"
// the previous one until the restarted launcher deletes it. The name `running` never stands
// empty: the old file stays linked under it until the new one replaces it in one rename.
#include <filesystem>
#include <string_view>

namespace launcher::infrastructure::selfupdate {

class ExecutableReplacement {
public:
    ExecutableReplacement() = delete;

    static constexpr std::string_view OldSuffix = ".old";
    static std::filesystem::path OldPath(const std::filesystem::path& running);

    // program: the bytes to install, as they were verified (never read again from a file that
    // may have changed since). Raises IoError; after a failure `running` is the old program
    // again (and no ".old" copy made by this call is left).
    static void Replace(const std::filesystem::path& running, std::string_view program);
};

}  // namespace launcher::infrastructure::selfupdate
