/*
 * Serves the built-in English window texts from one shared, immutable object.
 */
#include "launcher/ui/IMainFormTexts.h"

namespace launcher::ui {
namespace {

class NeutralTexts final : public IMainFormTexts {
public:
    std::string InitializationFailed_Message() const override { return "Failed to initialize WebView2: {0}"; }
    std::string Error_Title() const override { return "Error"; }
};

}  // namespace

std::shared_ptr<const IMainFormTexts> IMainFormTexts::Neutral() {
    // Built once on first use; C++ makes concurrent first calls wait for it.
    static const auto texts = std::make_shared<const NeutralTexts>();
    return texts;
}

}  // namespace launcher::ui
