// Web links: how a link is joined with the base and made a URL, which URLs
// may leave the control, and the navigation members over a recording
// opener (the process prompt).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/com/dispatch_client.h"
#include "platform/ui/process_prompt.h"
#include "support/scripted_prompt.h"
#include "support/temp_dir.h"
#include "vinca/control/control.h"
#include "vinca/control/web.h"

using plat::Variant;

namespace {

// Each row shows that the join keeps exactly one separator at the seam, whichever side supplies
// it, and treats backslash seams the same way. An empty base returns the link unchanged. A link
// with its own scheme or a drive path ignores the base.
TEST(WebLinks, JoinWithTheBase) {
    struct Case {
        const char* base;
        const char* link;
        const char* joined;
    } cases[] = {
        {"http://h/docs/", "/a.html", "http://h/docs/a.html"}, // one separator at the seam
        {"http://h/docs", "a.html", "http://h/docs/a.html"},
        {"http://h/docs/", "a.html", "http://h/docs/a.html"},
        {"http://h/docs", "/a.html", "http://h/docs/a.html"},
        {"http://h/docs\\", "\\a.html", "http://h/docs\\a.html"},
        {"", "a.html", "a.html"},
        {"http://h/", "ftp://other/x", "ftp://other/x"},
        {"http://h/", "C:\\pages\\a.htm", "C:\\pages\\a.htm"},
    };
    // The base and link are streamed into the failure message so that a failing row names itself.
    for (const Case& c : cases) EXPECT_EQ(vinca::JoinWebLink(c.base, c.link), c.joined) << c.base << " + " << c.link;
}

TEST(WebLinks, OnlyFiveSchemesLeaveAndNoFileThatRuns) {
    kltest::TempDir tmp;
    const std::string page = (tmp / "page.html").string();
    const std::string program = (tmp / "tool").string();
    std::ofstream(page) << "<p>";
    std::ofstream(program) << "#!/bin/sh\n";
    ::chmod(program.c_str(), 0755);

    // A space becomes %20, and the fragment after # survives the conversion.
    EXPECT_EQ(vinca::WebUrlFor("http://example.test/a b#top"), "http://example.test/a%20b#top");
    EXPECT_EQ(vinca::WebUrlFor("https://example.test/"), "https://example.test/");
    EXPECT_EQ(vinca::WebUrlFor("ftp://example.test/f.zip"), "ftp://example.test/f.zip");
    EXPECT_EQ(vinca::WebUrlFor("mailto:someone@example.test"), "mailto:someone@example.test");
    // A drive path becomes a file URL with the drive letter dropped and backslashes turned into
    // slashes.
    EXPECT_EQ(vinca::WebUrlFor("C:\\pages\\a.htm"), "file:///pages/a.htm");
    EXPECT_EQ(vinca::WebUrlFor(page), "file://" + page);
    EXPECT_EQ(vinca::WebUrlFor("file://" + page), "file://" + page);

    // Every refused input maps to an empty string: script and share schemes, a relative link, a
    // scheme with no host, empty text, the executable in both forms, and .desktop launchers
    // whatever the case of the name.
    for (const std::string& refused :
         {std::string("javascript:alert(1)"), std::string("smb://host/share"), std::string("a.html"),
          std::string("http://"), std::string(""), program, "file://" + program,
          std::string("/usr/share/applications/x.desktop"), std::string("file:///tmp/LAUNCH.DESKTOP")})
        EXPECT_EQ(vinca::WebUrlFor(refused), "") << refused;
}

// Each test's control hands any URL it opens to the scripted opener. TearDown puts back whatever
// prompt was installed before.
class WebMembers : public ::testing::Test {
  protected:
    void SetUp() override {
        // The opener is installed before the control is made and initialised.
        previous = plat::ui::SetProcessPrompt(&opener);
        ctl = plat::make_object<vinca::CVincaCtrl>();
        ASSERT_EQ(ctl->InitNew(), plat::S_OK);
    }
    void TearDown() override { plat::ui::SetProcessPrompt(previous); }

    // The dispatch itself must succeed even when the member fails. The member's own status is the
    // 16-bit result: 0 for done or nothing to do, 1 for unavailable, 2 for refused.
    int16_t call(std::string_view name, std::vector<Variant> args = {}) {
        Variant result;
        plat::CallError e;
        EXPECT_EQ(plat::dispatch_call(ctl.get(), name, args, &result, &e), plat::S_OK) << e.number;
        return result.iVal;
    }
    // Only URL prompts count, in the order the opener saw them.
    std::vector<std::string> opened() const {
        std::vector<std::string> out;
        for (const auto& s : opener.seen())
            if (s.kind == kltest::PromptKind::Url) out.push_back(s.text);
        return out;
    }
    // The expectations queue up in call order. Passing taken as false makes the opener refuse that
    // address.
    void expect_url(std::string url, bool taken = true) {
        kltest::ExpectedPrompt e;
        e.kind = kltest::PromptKind::Url;
        e.match = std::move(url);
        e.url_taken = taken;
        opener.expect(std::move(e));
    }

    kltest::ScriptedPrompt opener;
    plat::ui::IPrompt* previous{nullptr};
    plat::ComPtr<vinca::CVincaCtrl> ctl;
};

TEST_F(WebMembers, NavigateBackAndForwardHandOverTheKeptUrls) {
    // Nothing handed over yet: going back or forward opens nothing.
    EXPECT_EQ(call("WebGoBack"), 0);
    EXPECT_EQ(call("WebGoForward"), 0);

    // Four opens are queued: the two navigations, one step back, and the final navigation.
    expect_url("http://a.test/");
    expect_url("http://b.test/");
    expect_url("http://a.test/");
    expect_url("http://c.test/");
    EXPECT_EQ(call("WebNavigate", {Variant(std::string_view("http://a.test/"))}), 0);
    // A target frame and a flag as extra arguments still open and keep the URL.
    EXPECT_EQ(call("WebNavigate", {Variant(std::string_view("http://b.test/")), Variant(std::string_view("frame")),
                                   Variant(int16_t(1))}),
              0);
    // Going back reopens a rather than merely moving a position.
    EXPECT_EQ(call("WebGoBack"), 0);    // a again
    EXPECT_EQ(call("WebGoBack"), 0);    // already the first: nothing
    // A navigation after going back drops what lay ahead.
    EXPECT_EQ(call("WebNavigate", {Variant(std::string_view("http://c.test/"))}), 0);
    // The navigation to c dropped b, so nothing lies ahead and no fifth open happens.
    EXPECT_EQ(call("WebGoForward"), 0); // nothing ahead
    EXPECT_EQ(opened(), (std::vector<std::string>{"http://a.test/", "http://b.test/", "http://a.test/",
                                                  "http://c.test/"}));
}

TEST_F(WebMembers, RefusedUrlsGiveTwoNoOpenerOneAndNeitherIsKept) {
    // A scheme WebUrlFor refuses never reaches the opener.
    EXPECT_EQ(call("WebNavigate", {Variant(std::string_view("javascript:alert(1)"))}), 2);
    // The opener refuses the address: the call failed.
    expect_url("http://down.test/", false);
    EXPECT_EQ(call("WebNavigate", {Variant(std::string_view("http://down.test/"))}), 2);
    // The refused addresses were not kept, so there is nothing to go back to.
    EXPECT_EQ(call("WebGoBack"), 0);
    EXPECT_EQ(opened(), std::vector<std::string>{"http://down.test/"});
    // Nothing to open addresses in: unavailable, and nothing is asked.
    opener.set_url_opener(false);
    // With no URL opener the call returns 1 without prompting, so the opened list keeps its single
    // entry.
    EXPECT_EQ(call("WebNavigate", {Variant(std::string_view("http://up.test/"))}), 1);
    // Without a browser going back or forward does nothing.
    EXPECT_EQ(call("WebGoBack"), 0);
    EXPECT_EQ(call("WebGoForward"), 0);
    EXPECT_EQ(opened(), std::vector<std::string>{"http://down.test/"});
}

TEST_F(WebMembers, AutomaticNavigationJoinsTheBaseOnlyWhenSwitchedOn) {
    plat::CallError e;
    vinca::AutoNavigate(*ctl, "guide.html"); // off by default
    EXPECT_TRUE(opened().empty());

    // Switching the feature on and setting the base both go through property puts.
    ASSERT_EQ(plat::dispatch_put(ctl.get(), "WebAutoNavigate", Variant(int16_t(1)), {}, &e), plat::S_OK);
    ASSERT_EQ(plat::dispatch_put(ctl.get(), "WebURLBase", Variant(std::string_view("http://h.test/docs/")), {}, &e),
              plat::S_OK);
    expect_url("http://h.test/docs/guide.html#intro");
    // The link's leading slash meets the base's trailing slash, giving one separator, and the
    // fragment is kept.
    vinca::AutoNavigate(*ctl, "/guide.html#intro");
    // An empty link opens nothing, so the queued expectation is met only once.
    vinca::AutoNavigate(*ctl, ""); // an item without a link
    EXPECT_EQ(opened(), std::vector<std::string>{"http://h.test/docs/guide.html#intro"});

    // Only 0 and 1 are accepted. Any other value fails the put with error number 380.
    EXPECT_NE(plat::dispatch_put(ctl.get(), "WebAutoNavigate", Variant(int16_t(2)), {}, &e), plat::S_OK);
    EXPECT_EQ(e.number, 380);
}

} // namespace
