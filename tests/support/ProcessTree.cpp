/*
 * Reads the parent and name of the processes listed in /proc, then walks up from each one through
 * its parents and keeps those whose chain meets root.
 */
#include "support/ProcessTree.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace launcher::tests {

std::vector<ProcessEntry> ProcessTree(int root) {
    std::map<int, int> parents;
    std::map<int, std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process may end between the listing and this read; it is then skipped.
        if (!std::getline(stat, line)) continue;
        // The name may itself hold parentheses, so the last ')' ends it: "12 (a) b) S 1" gives the
        // name "a) b" and the parent 1.
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        int parent = 0;
        rest >> state >> parent;
        const int pid = std::stoi(name);
        parents[pid] = parent;
        names[pid] = line.substr(open + 1, close - open - 1);
    }
    std::vector<ProcessEntry> tree;
    if (names.count(root)) tree.push_back({root, names[root]});
    // Starting at the parent keeps root from being listed twice. An unknown parent reads as 0 and
    // ends the walk, and 16 steps bound it.
    for (const auto& [pid, name] : names)
        for (int p = parents[pid], depth = 0; p > 1 && depth < 16; p = parents[p], ++depth)
            if (p == root) {
                tree.push_back({pid, name});
                break;
            }
    return tree;
}

}  // namespace launcher::tests
