/*
 * Flushes std::cout before stdout, because the stream may write through C's buffer.
 */
#include "launcher/platform/LinuxConsole.h"

#include <cstdio>
#include <iostream>

namespace launcher::platform {

void LinuxConsole::Release() {
    std::cout.flush();
    std::fflush(stdout);
}

}  // namespace launcher::platform
