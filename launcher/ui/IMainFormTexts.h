#pragma once
// The launcher's own texts that the main window shows, in the culture the launcher chose. The
// composition root answers them from the localised string tables; Neutral() gives the neutral
// (English) texts.
#include <memory>
#include <string>

namespace launcher::ui {

class IMainFormTexts {
public:
    virtual ~IMainFormTexts() = default;
    // "Failed to initialize WebView2: {0}"; {0} stands for the failure's message.
    virtual std::string InitializationFailed_Message() const = 0;
    // "Error"
    virtual std::string Error_Title() const = 0;

    static std::shared_ptr<const IMainFormTexts> Neutral();
};

}  // namespace launcher::ui
