#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace launcher::platform::gtk {

// Where the web engine paints page content. Where OpenGL can only be Mesa's software rasterizer
// (no GPU render node the process can open, or Mesa told to render in software), the engine's
// GPU painting runs on the CPU anyway, through one GL context per painting thread, each holding
// tens of MiB of buffers. There the engine is told to paint with the CPU: the same pixels for
// about 80 MiB less in the page process. Compositing and WebGL stay on OpenGL either way; with
// a GPU the engine keeps its own choice.
class EnginePainting {
public:
    EnginePainting() = delete;

    // The engine's variable: read in its page processes, which inherit this process's environment.
    static constexpr const char* CpuRenderingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

    struct System {
        std::filesystem::path DeviceFolder = "/dev/dri";
        std::function<std::optional<std::string>(const std::string&)> Variable;  // nullopt: unset
        std::function<void(const std::string&, const std::string&)> SetVariable;
        // The process's environment and devices.
        static System Current();
    };

    // True when no GPU can render: no "renderD*" node in the folder opens for reading and
    // writing, or LIBGL_ALWAYS_SOFTWARE is true in Mesa's sense.
    static bool SoftwareOpenGlOnly(const System& system);

    // Sets the variable to "1" when only software OpenGL is there and the variable is unset (a
    // value given by the user stays, "0" included). Returns whether the engine paints with the
    // CPU. Call before other threads start (it may change the environment) and before the first
    // browser is made.
    static bool Choose(const System& system = System::Current());
};

}  // namespace launcher::platform::gtk
