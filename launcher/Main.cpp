// The launcher executable. Everything happens in Program::Main, which returns the exit code.
#include <string>
#include <vector>

#include "launcher/application/Program.h"

int main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return launcher::application::Program::Main(args);
}
