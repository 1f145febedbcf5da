#pragma once
// Drives MainForm's requests as the page sends them: the carried page is shown (so it is the
// trusted origin), requests are posted from it, the pool and the window queue are run, and the
// messages that reached the page are read back as JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <thread>
#include <vector>

#include "launcher/infrastructure/logging/LogLevel.h"
#include "ui/MainFormTestHarness.h"

namespace launcher::tests {

class RequestTest : public testing::Test, protected MainFormHarness {
protected:
    static constexpr const char* PageAddress = "launcher://app/index.html";

    void ShowPage() {
        settings.IsOfflineMode = true;
        Make().Show();
        Complete(true);
        TakeAnswers();
    }

    // Posts a request from the carried page and runs everything it started.
    void Send(const nlohmann::json& request) { PageSends(request.dump()); }

    // Messages delivered to the page since the last call, in order; once the window has
    // closed, those delivered before it did.
    std::vector<nlohmann::json> TakeAnswers() {
        std::vector<nlohmann::json> answers;
        std::vector<std::string> delivered;
        if (window->Browser()) {
            delivered = Delivered();
        } else {
            for (const auto& posted : window->PostedBeforeClose)
                if (posted.Delivered) delivered.push_back(posted.Json);
        }
        for (size_t i = _taken; i < delivered.size(); ++i) answers.push_back(nlohmann::json::parse(delivered[i]));
        _taken = delivered.size();
        return answers;
    }
    // The one message a request answered with.
    nlohmann::json OnlyAnswer() {
        auto answers = TakeAnswers();
        EXPECT_EQ(answers.size(), 1u) << nlohmann::json(answers).dump();
        return answers.empty() ? nlohmann::json() : answers.front();
    }
    static std::vector<std::string> Types(const std::vector<nlohmann::json>& answers) {
        std::vector<std::string> types;
        for (const auto& answer : answers) types.push_back(answer.value("type", ""));
        return types;
    }

    // Runs the next pool item on a thread of its own (for work that blocks).
    std::thread RunNextOnThread() {
        std::function<void()> work;
        {
            std::lock_guard lock(poolMutex);
            if (pool.empty()) {
                ADD_FAILURE() << "no pool work";
                return std::thread();
            }
            work = std::move(pool.front());
            pool.pop_front();
        }
        return std::thread(std::move(work));
    }

    // Whether any log line contains the text (templates filled).
    bool Logged(const std::string& text) const {
        for (const auto& event : log.sink->Events())
            if (event.RenderMessage().find(text) != std::string::npos) return true;
        return false;
    }
    bool LoggedAnywhere(const std::string& text) const {
        for (const auto& event : log.sink->Events()) {
            if (event.RenderMessage().find(text) != std::string::npos) return true;
            for (const auto& failure : event.Exception)
                if (failure.Message.find(text) != std::string::npos) return true;
        }
        return false;
    }

private:
    size_t _taken = 0;
};

}  // namespace launcher::tests
