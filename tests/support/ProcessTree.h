#pragma once
// The processes below one process (children, their children...), read from /proc: the web
// processes a browser starts, for the tests and the start-up measurement.
#include <string>
#include <vector>

namespace launcher::tests {

struct ProcessEntry {
    int Pid = 0;
    // The kernel's short name (/proc/<pid>/stat, at most 15 characters).
    std::string Name;
};

// root itself first when it still runs, then its descendants in ascending id order.
std::vector<ProcessEntry> ProcessTree(int root);

}  // namespace launcher::tests
