// Page request texts: taking a request never fails outward, a request that is handled reads the
// same after being written back, and what goes to the log has no control characters.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "launcher/application/serialization/JsonReadError.h"
#include "launcher/application/serialization/LauncherJsonContext.h"
#include "launcher/application/serialization/RequestLogMasker.h"
#include "launcher/application/serialization/WebRequestReader.h"

using namespace launcher::application::serialization;

namespace {

// Each byte goes through unsigned char first, so UTF-8 bytes of 0x80 and above count as large
// values and pass, whether or not plain char is signed.
void CheckLogText(const std::string& text) {
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const WebRequest request = WebRequestReader::Read(text);
    // The masker gets the raw input whatever the outcome was, so it must also give clean log text
    // for input that is no request at all.
    CheckLogText(RequestLogMasker::MaskForLog(text));
    switch (request.Result) {
        case WebRequest::Outcome::Unreadable:
            CheckLogText(request.MaskedText);
            break;
        case WebRequest::Outcome::Handle: {
            // The input itself may be spaced or ordered differently, so the comparison is between
            // the first and the second writing, which must be identical.
            const std::string written = LauncherJsonContext::Default.Serialize(request.Message);
            const WebRequest again = WebRequestReader::Read(written);
            if (again.Result != WebRequest::Outcome::Handle || again.Name != request.Name) std::abort();
            if (LauncherJsonContext::Default.Serialize(again.Message) != written) std::abort();
            // Reading the settings may fail with JsonReadError only; an exception of another type
            // escapes and ends the run as a crash.
            if (request.Name == "update-game-settings") {
                try {
                    (void)WebRequestReader::ReadUpdateGameSettings(text);
                } catch (const JsonReadError&) {
                }
            }
            break;
        }
        case WebRequest::Outcome::Ignored:
        case WebRequest::Outcome::UnknownName:
            break;
    }
    return 0;
}
