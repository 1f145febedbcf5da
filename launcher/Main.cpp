// The launcher executable. Everything happens in Program::Main, which returns the exit code.
#include <string>
#include <vector>

#include "launcher/application/Program.h"
#include "launcher/platform/gtk/EnginePainting.h"

int main(int argc, char** argv) {
    // May change the environment, which is safe only while this is the only thread.
    launcher::platform::gtk::EnginePainting::Choose();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return launcher::application::Program::Main(args);
}
