// Serves a folder as a download mirror (and DNS-over-HTTPS responder) on 127.0.0.1 and
// 127.0.0.2 until interrupted or the time limit passes, printing where it listens:
//
//   launcher_test_mirror_server --root DIR [--access-key KEY] [--txt NAME=TEXT]...
//                               [--ca-out FILE] [--port N] [--seconds N]
//
//   mirror 0: https://127.0.0.1:40123
//   mirror 1: https://127.0.0.2:40123
//   ca: /tmp/launcher-test-ca-XXXXXX/test-ca.pem
//   ready
//
// --txt adds one TXT record of one character-string to NAME (repeatable); the launcher's
// installation settings then name the server as its resolvers and the CA as ExtraCaFile.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "mirror/TestMirror.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

int Usage() {
    std::cerr << "usage: launcher_test_mirror_server --root DIR [--access-key KEY] [--txt NAME=TEXT]... "
                 "[--ca-out FILE] [--port N] [--seconds N]\n";
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    using launcher::tests::mirror::TestMirror;
    TestMirror::Options options;
    std::map<std::string, std::vector<std::vector<std::string>>> txt;
    std::filesystem::path caOut;
    long seconds = 3600;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return Usage();
        const std::string value = argv[++i];
        if (arg == "--root") {
            options.Root = value;
        } else if (arg == "--access-key") {
            options.AccessKey = value;
        } else if (arg == "--txt") {
            const size_t eq = value.find('=');
            if (eq == std::string::npos) return Usage();
            txt[value.substr(0, eq)].push_back({value.substr(eq + 1)});
        } else if (arg == "--ca-out") {
            caOut = value;
        } else if (arg == "--port") {
            options.Port = std::atoi(value.c_str());
        } else if (arg == "--seconds") {
            seconds = std::max(1L, std::min(std::atol(value.c_str()), 24L * 3600));
        } else {
            return Usage();
        }
    }
    if (options.Root.empty() || !std::filesystem::is_directory(options.Root)) return Usage();
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    try {
        TestMirror mirror(options);
        for (auto& [name, records] : txt) mirror.SetTxtRecords(name, records);
        std::filesystem::path ca = TestMirror::CaFile();
        if (!caOut.empty()) {
            std::filesystem::copy_file(ca, caOut, std::filesystem::copy_options::overwrite_existing);
            ca = caOut;
        }
        for (size_t h = 0; h < mirror.HostCount(); ++h)
            std::cout << "mirror " << h << ": " << mirror.BaseUrl(static_cast<int>(h)) << "\n";
        std::cout << "ca: " << ca.string() << "\nready" << std::endl;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!g_stop && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        mirror.Stop();
    } catch (const std::exception& ex) {
        std::cerr << "launcher_test_mirror_server: " << ex.what() << "\n";
        return 1;
    }
    return 0;
}
