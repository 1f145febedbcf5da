/*
 * Checks how EmbeddedUiServer turns a page address into a stored resource and an answer. A test
 * fills an in-memory store, builds a server over that store and a captured log, sends a GET
 * through one helper and compares status, body and content type. The store stays shared with the
 * server, so a test can change files between two requests. Two tests call the static functions for
 * the page script and the content types without a server, and the last one swaps the in-memory
 * store for the bundle compiled into the executable and compares it with the source folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <new>

#include "launcher/core/Errors.h"
#include "launcher/infrastructure/logging/InMemorySink.h"
#include "launcher/ui/CarriedResources.h"
#include "launcher/ui/EmbeddedUiServer.h"
#include "support/CapturedLog.h"

namespace {

using launcher::application::configuration::OfflineMode;
using launcher::infrastructure::logging::Logger;
using launcher::platform::WebResourceResponse;
using launcher::ui::CarriedResource;
using launcher::ui::CarriedResources;
using launcher::ui::EmbeddedUiServer;
using launcher::ui::IResourceStore;

class MapStore final : public IResourceStore {
public:
    // The transparent comparator lets find take the string_view given to Open without building a
    // std::string first.
    std::map<std::string, std::string, std::less<>> Files;
    // Open of this name fails.
    std::string Failing;

    // Has three outcomes: a throw for the failing name, an empty optional for an unknown one, and
    // the content otherwise. The failing name is compared before the lookup, so it throws even
    // when no such file was added.
    std::optional<CarriedResource> Open(std::string_view name) const override {
        if (name == Failing) throw launcher::core::IoError("disk gone");
        const auto it = Files.find(name);
        if (it == Files.end()) return std::nullopt;
        return CarriedResource{it->second, nullptr};
    }
};

// Keeps an unanswered request apart from an empty answer: without a response the optional is
// empty, while a 404 has a response and leaves both strings empty.
struct Served {
    std::optional<WebResourceResponse> Response;
    std::string Body;
    std::string ContentType;
};

// GoogleTest builds a new fixture object for each test, so files and log lines never carry over
// from one test to the next.
class EmbeddedUiServerTest : public ::testing::Test {
protected:
    std::shared_ptr<MapStore> store = std::make_shared<MapStore>();
    launcher::tests::CapturedLog log;

    // The default mode and version are the ones written into kScript; a test that passes others
    // can't compare its pages with that constant.
    EmbeddedUiServer Server(OfflineMode mode = OfflineMode::Disabled, std::string version = "1.2.3.4") {
        return EmbeddedUiServer(store, log.logger, mode, std::move(version));
    }

    // With environment false the server is asked as if the web view's environment did not exist
    // yet.
    static Served Get(const EmbeddedUiServer& server, const std::string& uri, bool environment = true) {
        Served served;
        served.Response = server.HandleWebResourceRequested({uri, "GET"}, environment);
        if (served.Response) {
            served.Body = std::string(served.Response->Body);
            for (const auto& [name, value] : served.Response->Headers)
                if (name == "Content-Type") served.ContentType = value;
        }
        return served;
    }
};

// The script expected from a server built with the default arguments: Disabled gives 1, and the
// version stands in single quotes.
constexpr const char* kScript = "<script>window.__OFFLINE_MODE__ = 1; window.__LAUNCHER_VERSION__ = '1.2.3.4';</script>";

TEST_F(EmbeddedUiServerTest, AnswersByExactResourceNameWithThePagesStatusLines) {
    store->Files["wwwroot\\index.html"] = "<html><head></head><body></body></html>";
    store->Files["wwwroot\\assets\\app.js"] = "export {};";
    // This file exists so that the 404 for "a%20b.png" below can only come from the name being
    // looked up unescaped.
    store->Files["wwwroot\\a b.png"] = "png";
    const auto server = Server();
    struct Case {
        const char* Uri;
        int Status;
        const char* Reason;
        const char* ContentType;
    };
    const Case cases[] = {
        {"launcher://app/index.html", 200, "OK", "text/html"},
        {"launcher://app/index.html?x=1#top", 200, "OK", "text/html"},
        {"launcher://app/assets/app.js?v=3", 200, "OK", "application/javascript"},
        {"launcher://app//assets/app.js", 200, "OK", "application/javascript"},  // every leading "/" goes
        {"LAUNCHER://APP/index.html", 200, "OK", "text/html"},                  // the engine lower-cases these
        {"launcher://app/", 404, "Not Found", ""},                             // no resource "wwwroot\"
        {"launcher://app", 404, "Not Found", ""},
        {"launcher://app/Index.html", 404, "Not Found", ""},  // names are case-sensitive
        {"launcher://app/a%20b.png", 404, "Not Found", ""},   // looked up still escaped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Uri);
        const auto served = Get(server, c.Uri);
        // ASSERT rather than EXPECT, because the lines below dereference the optional.
        ASSERT_TRUE(served.Response);
        EXPECT_EQ(served.Response->StatusCode, c.Status);
        EXPECT_EQ(served.Response->ReasonPhrase, c.Reason);
        EXPECT_EQ(served.ContentType, c.ContentType);
        // A missing resource still gets an answer, but a bare one: no Content-Type header and no
        // error page.
        if (c.Status == 404) {
            EXPECT_TRUE(served.Response->Headers.empty());
            EXPECT_TRUE(served.Body.empty());
        }
    }
}

// Unanswered is not the same as 404: the server claims only its own scheme and host. "app.evil"
// shows that the whole host is compared and not just its beginning.
TEST_F(EmbeddedUiServerTest, OtherHostsAndSchemesAreLeftUnanswered) {
    store->Files["wwwroot\\index.html"] = "<head></head>";
    const auto server = Server();
    for (const char* uri : {"launcher://other/index.html", "https://app/index.html", "launcher://app.evil/index.html"}) {
        SCOPED_TRACE(uri);
        EXPECT_FALSE(Get(server, uri).Response);
    }
}

// Two comparisons with different rules meet here. The ".html" ending is matched without regard to
// case, so "shout.HTML" gets the script, while "</head>" must match exactly, so "</HEAD>" does
// not. A ".htm" file is served as text/html and still gets no script, so the content type does not
// decide this. With two head ends the script appears twice.
TEST_F(EmbeddedUiServerTest, PageScriptGoesBeforeEveryExactHeadEndOfHtmlDocumentsOnly) {
    store->Files["wwwroot\\index.html"] = "<head>a</head><p>x</p><head>b</head>";
    store->Files["wwwroot\\upper.html"] = "<HEAD></HEAD>";
    store->Files["wwwroot\\nohead.html"] = "<p>no head</p>";
    store->Files["wwwroot\\old.htm"] = "<head></head>";
    store->Files["wwwroot\\shout.HTML"] = "<head></head>";
    store->Files["wwwroot\\data.json"] = "{\"a\":\"</head>\"}";
    const auto server = Server();
    EXPECT_EQ(Get(server, "launcher://app/index.html").Body,
              std::string("<head>a") + kScript + "</head><p>x</p><head>b" + kScript + "</head>");
    EXPECT_EQ(Get(server, "launcher://app/upper.html").Body, "<HEAD></HEAD>");
    EXPECT_EQ(Get(server, "launcher://app/nohead.html").Body, "<p>no head</p>");
    const auto htm = Get(server, "launcher://app/old.htm");
    EXPECT_EQ(htm.Body, "<head></head>");
    EXPECT_EQ(htm.ContentType, "text/html");
    EXPECT_EQ(Get(server, "launcher://app/shout.HTML").Body, std::string("<head>") + kScript + "</head>");
    EXPECT_EQ(Get(server, "launcher://app/data.json").Body, "{\"a\":\"</head>\"}");
}

// Enabled and Disabled both give 1; only AlwaysEnabled gives 2, so the page can't tell the first
// two apart by this value.
TEST_F(EmbeddedUiServerTest, OfflineGlobalIsTwoOnlyForTheBuildSwitch) {
    EXPECT_EQ(EmbeddedUiServer::PageScript(OfflineMode::AlwaysEnabled, "0.0.0"),
              "<script>window.__OFFLINE_MODE__ = 2; window.__LAUNCHER_VERSION__ = '0.0.0';</script>");
    EXPECT_EQ(EmbeddedUiServer::PageScript(OfflineMode::Enabled, "1.0.0.7"),
              "<script>window.__OFFLINE_MODE__ = 1; window.__LAUNCHER_VERSION__ = '1.0.0.7';</script>");
    EXPECT_EQ(EmbeddedUiServer::PageScript(OfflineMode::Disabled, "0.0.0"),
              "<script>window.__OFFLINE_MODE__ = 1; window.__LAUNCHER_VERSION__ = '0.0.0';</script>");
}

// The extension is what follows the last dot of the last path segment, compared without regard to
// case: "a.tar.js" counts as "js", and "trailing." has an empty one. Unlisted, empty and absent
// extensions all fall back to application/octet-stream.
TEST_F(EmbeddedUiServerTest, ContentTypesByLastSegmentsExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"index.html", "text/html"},        {"a.HTM", "text/html"},
        {"s.css", "text/css"},              {"m.js", "application/javascript"},
        {"t.json", "application/json"},     {"p.png", "image/png"},
        {"p.jpg", "image/jpeg"},            {"p.JPEG", "image/jpeg"},
        {"p.webp", "image/webp"},           {"p.gif", "image/gif"},
        {"i.svg", "image/svg+xml"},         {"favicon.ico", "image/x-icon"},
        {"f.woff", "font/woff"},            {"f.woff2", "font/woff2"},
        {"f.ttf", "font/ttf"},              {"f.eot", "application/vnd.ms-fontobject"},
        {"robots.txt", "application/octet-stream"},
        {"sounds/ding.mp3", "application/octet-stream"},
        {"LICENSE", "application/octet-stream"},
        {"v1.2/readme", "application/octet-stream"},  // a dot in a folder name is no extension
        {"a.tar.js", "application/javascript"},
        {"trailing.", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(EmbeddedUiServer::GetContentType(path), type) << path;
}

TEST_F(EmbeddedUiServerTest, DocumentsAreDecodedByTheirByteOrderMarkAndServedAsUtf8WithoutOne) {
    using namespace std::string_literals;
    // The s suffix matters for the strings below: they contain zero bytes, and a plain literal
    // would be cut at the first one when converted to std::string.
    store->Files["wwwroot\\bom8.html"] = "\xEF\xBB\xBF<head></head>\xD0\xAF"s;
    // The last two bytes, 2F 04, are U+042F in little-endian order, which is D0 AF in UTF-8, the
    // same letter as in the file above.
    store->Files["wwwroot\\le16.html"] = "\xFF\xFE<\0h\0e\0a\0d\0>\0<\0/\0h\0e\0a\0d\0>\0\x2F\x04"s;
    store->Files["wwwroot\\be16.html"] = "\xFE\xFF\0<\0/\0h\0e\0a\0d\0>"s;
    // The UTF-32 mark FF FE 00 00 begins with the UTF-16 mark FF FE, so the longer one has to be
    // tested first; otherwise this text would decode with a zero character after every letter and
    // no "</head>" would be found.
    store->Files["wwwroot\\le32.html"] = "\xFF\xFE\0\0<\0\0\0/\0\0\0h\0\0\0e\0\0\0a\0\0\0d\0\0\0>\0\0\0"s;
    store->Files["wwwroot\\bad.html"] = "<head></head>\xFF"s;
    const auto server = Server();
    EXPECT_EQ(Get(server, "launcher://app/bom8.html").Body, std::string("<head>") + kScript + "</head>\xD0\xAF");
    EXPECT_EQ(Get(server, "launcher://app/le16.html").Body, std::string("<head>") + kScript + "</head>\xD0\xAF");
    EXPECT_EQ(Get(server, "launcher://app/be16.html").Body, std::string(kScript) + "</head>");
    EXPECT_EQ(Get(server, "launcher://app/le32.html").Body, std::string(kScript) + "</head>");
    // Without a mark the text is read as UTF-8, and the invalid byte FF becomes U+FFFD, which is
    // EF BF BD.
    EXPECT_EQ(Get(server, "launcher://app/bad.html").Body, std::string("<head>") + kScript + "</head>\xEF\xBF\xBD");
}

TEST_F(EmbeddedUiServerTest, WithoutEnvironmentNothingIsAnsweredAndTheErrorIsLogged) {
    store->Files["wwwroot\\index.html"] = "<head></head>";
    const auto server = Server();
    EXPECT_FALSE(Get(server, "launcher://app/index.html", false).Response);
    // A missing file gives no 404 here, so the environment is checked before the result of a
    // lookup can matter.
    EXPECT_FALSE(Get(server, "launcher://app/missing.js", false).Response);
    EXPECT_EQ(log.sink->Templates(), (std::vector<std::string>{"Environment not initialized", "Environment not initialized"}));
    EXPECT_TRUE(log.HasError("Environment not initialized"));
}

// The exception from the store must not leave the handler. It ends as exactly one error line that
// carries the exception's text, and the request gets neither a 404 nor a 500.
TEST_F(EmbeddedUiServerTest, AFailingLookupLeavesTheRequestUnansweredWithTheFatalLine) {
    store->Failing = "wwwroot\\index.html";
    const auto server = Server();
    EXPECT_FALSE(Get(server, "launcher://app/index.html").Response);
    ASSERT_EQ(log.sink->Templates(), std::vector<std::string>{"FATAL ERROR in WebResourceRequested handler (UI thread)"});
    EXPECT_TRUE(log.HasError("FATAL ERROR in WebResourceRequested handler (UI thread)"));
    EXPECT_TRUE(log.sink->Contains("disk gone"));
}

TEST_F(EmbeddedUiServerTest, DocumentIsRebuiltOnEveryRequest) {
    store->Files["wwwroot\\index.html"] = "<head></head>v1";
    const auto server = Server();
    EXPECT_NE(Get(server, "launcher://app/index.html").Body.find("v1"), std::string::npos);
    // Replaces the file behind a server that has already served it; a cached page would still show
    // v1.
    store->Files["wwwroot\\index.html"] = "<head></head>v2";
    EXPECT_NE(Get(server, "launcher://app/index.html").Body.find("v2"), std::string::npos);
}

// The bundle compiled into the executable holds every file of the carried folder, under the
// names the server looks up, and the carried index gets the page script.
TEST(CarriedResourcesTest, EmbeddedBundleHoldsEveryCarriedFileByItsName) {
    const auto carried = CarriedResources::Embedded();
    std::vector<std::string> expected;
    const std::filesystem::path root = std::filesystem::path(LAUNCHER_SOURCE_DIR) / "wwwroot";
    // The folder is read when the test runs, so the source tree must be present, and a file added
    // after the bundle was built makes the two lists differ.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        // generic_string gives forward slashes on every platform, so the loop below has one
        // separator to replace: "assets/app.js" becomes "wwwroot\assets\app.js".
        std::string name = "wwwroot\\" + std::filesystem::relative(entry.path(), root).generic_string();
        for (char& c : name)
            if (c == '/') c = '\\';
        expected.push_back(name);
    }
    // Directory iteration has no defined order. Sorting this side also means that Names() has to
    // return its names sorted.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(carried->Names(), expected);
    ASSERT_TRUE(carried->Open("wwwroot\\index.html"));
    // The name must match whole, with the backslash and the folder prefix; the store itself
    // converts nothing.
    EXPECT_FALSE(carried->Open("wwwroot/index.html"));
    EXPECT_FALSE(carried->Open("index.html"));

    EmbeddedUiServer server(carried, Logger::Null(), OfflineMode::Disabled, "0.0.0");
    const auto index = server.HandleWebResourceRequested({EmbeddedUiServer::IndexAddress(), "GET"}, true);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->StatusCode, 200);
    // Searches for the script together with the "</head>" after it, so the rest of the carried
    // page can change without breaking the test.
    EXPECT_NE(std::string(index->Body).find("window.__OFFLINE_MODE__ = 1; window.__LAUNCHER_VERSION__ = '0.0.0';</script></head>"),
              std::string::npos);
}

}  // namespace
