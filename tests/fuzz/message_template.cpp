// Message templates are rendered on every log call; no text may crash the renderer.
#include <cstdint>
#include <string_view>
#include <vector>

#include "launcher/infrastructure/logging/MessageTemplate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace launcher::infrastructure::logging;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    static const std::vector<LogValue> arguments{LogValue::Signed(-2147024784, 32), LogValue::Double(1234.5),
                                                 LogValue::Text("text"), LogValue::Boolean(true), LogValue()};
    MessageTemplate parsed(text);
    (void)parsed.Render(arguments);
    (void)parsed.Render({});
    return 0;
}
