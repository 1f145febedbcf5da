/*
 * Feeds request texts to WebRequestReader and RequestLogMasker and checks what comes out. The
 * reader tests compare the outcome and the name found, then send one form of every known request
 * through a read, write and read cycle. The forms in kRequestForms are tied by position to
 * WebRequestNames::All and are also picked by index in later tests, so the two lists must keep the
 * same order. The masker tests compare exact log texts and also search them for the secrets, which
 * is why the same two values, hunter2 and 123456, are used throughout.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "launcher/application/serialization/LauncherJsonContext.h"
#include "launcher/application/serialization/RequestLogMasker.h"
#include "launcher/application/serialization/WebRequestReader.h"
#include "launcher/domain/WebRequestNames.h"

namespace launcher::application::serialization {
namespace {

using Outcome = WebRequest::Outcome;

// Each outcome fills different members of the request, so the loop checks only those that belong
// to the expected one.
TEST(WebRequestReader, OutcomeOfEachRequestForm) {
    struct Case {
        const char* text;
        Outcome outcome;
        // A null here stands for a request without a name, which is not the same as the empty name
        // of the case with an empty action.
        const char* name;  // lower-case name for Handle, raw name for UnknownName (nullptr: none)
    };
    // The table fixes the order of decisions. An action wins over a type unless it is absent or
    // null; an empty action still wins and is then unknown. Names match in any letter case, but
    // member keys do not, so "Action" is no action. The type "console" is the exception: it is
    // ignored in exactly that spelling, even beside an action, and before the other members are
    // read, so its bad serverId does no harm. In other requests a member of the wrong kind makes
    // the whole text unreadable.
    const Case cases[] = {
        {R"({"type": "START-UPDATE"})", Outcome::Handle, "start-update"},
        {R"({"type": "start_update"})", Outcome::UnknownName, "start_update"},
        {R"({"type": "retry_connection"})", Outcome::Handle, "retry_connection"},
        {R"({"action": "close", "type": "minimize"})", Outcome::Handle, "close"},
        {R"({"action": null, "type": "close"})", Outcome::Handle, "close"},
        {R"({"action": "", "type": "close"})", Outcome::UnknownName, ""},
        {R"({"Action": "close"})", Outcome::UnknownName, nullptr},
        {R"({"type": "console", "action": "close"})", Outcome::Ignored, nullptr},
        {R"({"type": "Console"})", Outcome::UnknownName, "Console"},
        {R"({"type": "console", "serverId": "bad"})", Outcome::Ignored, nullptr},
        {R"({})", Outcome::UnknownName, nullptr},
        {R"({"type": "swap-local-accounts", "index1": null})", Outcome::Handle, "swap-local-accounts"},
        {R"({"type": "add-local-account", "serverId": "5", "password": "hunter2"})", Outcome::Unreadable, nullptr},
        {R"({"type": "add-local-account", "rememberMe": null})", Outcome::Unreadable, nullptr},
        {R"({"type": 3})", Outcome::Unreadable, nullptr},
        {R"([])", Outcome::Unreadable, nullptr},
        {R"(null)", Outcome::Unreadable, nullptr},
        {R"({"type": "close",})", Outcome::Unreadable, nullptr},
        {"not json", Outcome::Unreadable, nullptr},
        // Broken secrets: the parser's error must not quote them either.
        {"{\"type\":\"add-local-account\",\"password\":\"hunter2\x01\"}", Outcome::Unreadable, nullptr},
        {"{\"password\":\"hunter2\xFF\"}", Outcome::Unreadable, nullptr},
        {"{\"password\":\"hunter2\\q\"}", Outcome::Unreadable, nullptr},
        {"{\"password\":\"hunter2", Outcome::Unreadable, nullptr},
        {"{\"pin\":hunter2}", Outcome::Unreadable, nullptr},
        {"{\"pin\":9hunter2}", Outcome::Unreadable, nullptr},
    };
    for (const Case& c : cases) {
        const WebRequest request = WebRequestReader::Read(c.text);
        EXPECT_EQ(request.Result, c.outcome) << c.text;
        if (c.outcome == Outcome::Handle) {
            EXPECT_EQ(request.Name, c.name) << c.text;
        }
        if (c.outcome == Outcome::UnknownName) {
            // Keeps "no name" and "empty name" apart: a null pointer becomes nullopt, while ""
            // becomes an optional that holds an empty string.
            const std::optional<std::string> expected = c.name ? std::optional<std::string>(c.name) : std::nullopt;
            EXPECT_EQ(request.RawName, expected) << c.text;
        }
        if (c.outcome == Outcome::Unreadable) {
            // An unreadable request must say why, yet neither its masked text nor the reason may
            // repeat the secret. Parser messages often quote the input near the error, so both are
            // searched.
            EXPECT_FALSE(request.Error.empty()) << c.text;
            EXPECT_EQ(request.MaskedText.find("hunter2"), std::string::npos) << c.text;
            EXPECT_EQ(request.Error.find("hunter2"), std::string::npos) << request.Error;
        }
    }
}

// Absent numbers read as -1 and not as 0, and an absent pin stays nullopt, which keeps it distinct
// from a pin sent as an empty text.
TEST(WebRequestReader, AddWithoutServerAndCharacterGivesMinusOne) {
    const WebRequest request = WebRequestReader::Read(
        R"({"type":"add-local-account","accountName":"bob","displayName":"B","password":"p"})");
    ASSERT_EQ(request.Result, Outcome::Handle);
    EXPECT_EQ(request.Message.ServerId, -1);
    EXPECT_EQ(request.Message.CharacterNumber, -1);
    EXPECT_EQ(request.Message.Pin, std::nullopt);
}

// One request as the page sends it for every name, with the members that name carries.
const char* const kRequestForms[] = {
    R"({"type":"frontend-ready"})",
    R"({"type":"retry_connection"})",
    R"({"action":"minimize"})",
    R"({"action":"close"})",
    R"({"type":"drag-window","x":12.5,"y":-3})",
    R"({"type":"open-external-link","url":"https://example.org/a?b=1&c=<2>"})",
    R"({"type":"language-change","language":"ru"})",
    R"({"type":"check-updates","checkType":"medium"})",
    R"({"type":"start-update","checkType":"FULL"})",
    R"({"type":"get-update-status"})",
    R"({"action":"full-check"})",
    R"({"type":"start-full-check"})",
    R"({"type":"cancel-update"})",
    R"({"type":"toggle-pause"})",
    R"({"type":"reset-blocked-mirrors"})",
    R"({"type":"delete-extra-files","files":["system\\old.dll","Тест.txt"]})",
    R"({"type":"disk-space-response","response":"retry"})",
    R"({"type":"get-download-speed-limit"})",
    R"({"type":"set-download-speed-limit","speedLimit":"Low"})",
    R"({"type":"confirm-first-run","confirmed":true})",
    R"({"type":"get-local-accounts"})",
    R"({"type":"get-local-account-for-edit","accountName":"Иван"})",
    R"({"type":"add-local-account","accountName":"bob","displayName":"Bob","password":"pw","pin":"123456","serverId":2,"characterNumber":7})",
    R"({"type":"edit-local-account","originalName":"bob","accountName":"Bob","displayName":"","password":"","pin":null,"serverId":-1,"characterNumber":-1})",
    R"({"type":"delete-local-account","accountName":"bob"})",
    R"({"type":"select-local-account","accountName":"bob"})",
    R"({"type":"swap-local-accounts","index1":0,"index2":3})",
    R"({"type":"account-added-on-backend","accountName":"new","password":"pw","displayName":"N","pin":"1111"})",
    R"({"type":"import-accounts"})",
    R"({"type":"export-accounts"})",
    R"({"action":"start-game"})",
    R"({"type":"get-game-settings"})",
    R"({"type":"update-game-settings","settings":{"showFps":false}})",
    R"({"type":"get-server-list"})",
    R"({"type":"login","email":"a@b.c","password":"pw","rememberMe":true})",
    R"({"type":"register"})",
    R"({"type":"select-account","accountId":"17"})",
};

TEST(WebRequestReader, EveryRequestFormReadsWritesAndReadsBackTheSame) {
    // Compares only the number of entries; the order is checked by the name comparison in the
    // loop. Adding a request name without a form here stops the build.
    static_assert(std::size(kRequestForms) == domain::WebRequestNames::All.size());
    const auto& json = LauncherJsonContext::Default;
    for (size_t i = 0; i < std::size(kRequestForms); ++i) {
        const WebRequest first = WebRequestReader::Read(kRequestForms[i]);
        ASSERT_EQ(first.Result, Outcome::Handle) << kRequestForms[i];
        EXPECT_EQ(first.Name, domain::WebRequestNames::All[i]);

        // The second read starts from the reader's own output and not from the original form,
        // whose member order and spacing may differ. Writing the second message must then give the
        // same text again, and a member lost on reading the written text shows up as a difference.
        const std::string written = json.Serialize(first.Message);
        const WebRequest second = WebRequestReader::Read(written);
        ASSERT_EQ(second.Result, Outcome::Handle) << written;
        EXPECT_EQ(second.Name, first.Name);
        EXPECT_EQ(json.Serialize(second.Message), written);
        // Compares the two messages as JSON values too, independent of how the text is laid out.
        EXPECT_EQ(json.ToValue(first.Message), json.ToValue(second.Message));
    }
    // Spot checks of members carried through.
    const WebRequest files = WebRequestReader::Read(kRequestForms[15]);
    // Stops the test here if the list is missing, because the next line dereferences the optional.
    ASSERT_TRUE(files.Message.Files);
    EXPECT_EQ(*files.Message.Files, (std::vector<std::string>{"system\\old.dll", "Тест.txt"}));
    const WebRequest drag = WebRequestReader::Read(kRequestForms[4]);
    EXPECT_EQ(drag.Message.X, 12.5);
    EXPECT_EQ(drag.Message.Y, -3.0);
    const WebRequest swap = WebRequestReader::Read(kRequestForms[26]);
    EXPECT_EQ(swap.Message.Index2, 3);
}

// The settings come from a separate call that takes the raw request text again instead of the
// message Read returned.
TEST(WebRequestReader, UpdateGameSettingsIsReadASecondTime) {
    const auto settings = WebRequestReader::ReadUpdateGameSettings(kRequestForms[32]);
    // Both levels are optional: the result itself and the settings inside it. The check must come
    // before the two arrows on the next line.
    ASSERT_TRUE(settings && settings->Settings);
    EXPECT_FALSE(settings->Settings->ShowFps);
    // With the name under "action" and an empty settings object the call throws, so a caller has
    // to expect an exception as well as an empty result.
    EXPECT_THROW(WebRequestReader::ReadUpdateGameSettings(R"({"action":"update-game-settings","settings":{}})"),
                 JsonReadError);
}

TEST(RequestLogMasker, NoPasswordOrPinReachesTheLog) {
    struct Case {
        std::string text;
        std::string expected;  // "?": only the length may be logged
    };
    const Case cases[] = {
        {R"({"type":"add-local-account","password":"hunter2","pin":"123456","accountName":"bob"})",
         R"({"type":"add-local-account","password":"***","pin":"***","accountName":"bob"})"},
        {R"({"a":[{"Password":"hunter2"}],"b":{"PIN":123456},"pin":null})",
         R"({"a":[{"Password":"***"}],"b":{"PIN":"***"},"pin":null})"},
        {R"({"serverId":"5","password":"hunter2","pin":"123456"})",
         R"({"serverId":"5","password":"***","pin":"***"})"},
        // Not JSON: masked by scanning.
        {R"({"type":"add","password":"hunter2","pin":123456,})", R"({"type":"add","password": "***","pin": "***",})"},
        {R"({"password" : "hun\"ter2", "x": })", R"({"password": "***", "x": })"},
        {R"({"password":"hunter2)", R"({"password": "***")"},
        {"{\"type\":\"a\nb\",\"password\":\"hunter2\"", R"({"type":"a\u000Ab","password": "***")"},
        // Array and object values are masked whole.
        {R"({"password":["hunter2","123456"],"x":1,)", R"({"password": "***","x":1,)"},
        {R"({"pin":{"a":"hunter2","b":["123456"]}},)", R"({"pin": "***"},)"},
        // A secret name inside a longer word is no member name.
        {R"({"displayName":"Spinner","password":"hunter2",)", R"({"displayName":"Spinner","password": "***",)"},
        {R"({"displayName":"Spinner","serverId":"5"})", R"({"displayName":"Spinner","serverId":"5"})"},
        // A request posted as doubly encoded JSON.
        {R"("{\"type\":\"add-local-account\",\"password\":\"hunter2\",\"pin\":\"123456\"}")",
         R"("{\u0022type\u0022:\u0022add-local-account\u0022,\u0022password\u0022:\u0022***\u0022,)"
         R"(\u0022pin\u0022:\u0022***\u0022}")"},
        {R"({"note":"{password: hunter2}","pin":"123456"})", R"({"note":"***","pin":"***"})"},
        // Spellings a scan cannot be sure of: only the length is logged.
        {R"({password: hunter2, )", "?"},
        {R"({'pin': '123456')", "?"},
        {R"({"pin":"12"3456",)", "?"},
        {"{\"pin\": 12\n3456,", "?"},
        {R"({"password": hun}ter2,)", "?"},
        {R"({"pass\u0077ord": "hunter2",)", "?"},
    };
    for (const Case& c : cases) {
        const std::string masked = RequestLogMasker::MaskForLog(c.text);
        // Expands the "?" cases. The broken pin text {"pin":"12"3456", is 17 bytes long, so its
        // log entry is "<unreadable request of 17 bytes>" and nothing of the content appears.
        const std::string expected =
            c.expected == "?" ? "<unreadable request of " + std::to_string(c.text.size()) + " bytes>" : c.expected;
        EXPECT_EQ(masked, expected) << c.text;
        // Repeats the guarantee apart from the exact text, so a wrongly written expectation that
        // contained a secret would still fail.
        EXPECT_EQ(masked.find("hunter2"), std::string::npos) << c.text;
        EXPECT_EQ(masked.find("123456"), std::string::npos) << c.text;
        EXPECT_EQ(masked.find('\n'), std::string::npos) << c.text;
    }
}

// Each round adds 34 bytes, so the text is 680001 bytes long with 40000 secrets in it. No time
// limit is asserted: a scan that started over for each secret would show up as a test that takes
// far too long.
TEST(RequestLogMasker, LargeBrokenTextStaysLinear) {
    std::string text = "{";
    for (int i = 0; i < 20000; ++i) text += "\"password\":\"hunter2\",\"pin\":123456,";
    const std::string masked = RequestLogMasker::MaskForLog(text);  // trailing comma: not JSON
    EXPECT_EQ(masked.find("hunter2"), std::string::npos);
    EXPECT_EQ(masked.find("123456"), std::string::npos);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // check that does not walk the long text.
    EXPECT_EQ(masked.rfind("{\"password\": \"***\",\"pin\": \"***\",", 0), 0u);
}

}  // namespace
}  // namespace launcher::application::serialization
