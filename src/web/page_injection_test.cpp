/*
 * Tests the injected settings script and the website handler that serves it. The first tests pin
 * the exact script text, how .env values and defaults become PageSettings, and where InsertScript
 * places a script. WebsiteHandlerTest builds a scratch site folder and drives HandleWebsite with
 * GET, HEAD and POST requests. It checks which paths get the script, the --spa fallback to
 * index.html, the 404.html page, links that point outside the root, the size limit with its
 * warning, HEAD matching GET, and the login redirects.
 */
#include "web/page_injection.h"
#include "base/test_support.h"
#include "os/names.h"
#include "web/live_reload.h"
#include "web/website.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tevra::web {
namespace {

namespace fs = std::filesystem;

// dev_mode stays false and tmdb_token empty, so both optional lines come out commented.
PageSettings Settings() {
  PageSettings p;
  p.api_url = "http://localhost:3000/api/v1";
  p.api_token = "tok";
  p.website_path = "site";
  p.user_email = "developer@localhost";
  return p;
}

// The id, username, public and isAdmin values come from kMockUser, so this test also pins those
// values.
TEST(SettingsScriptTest, SixteenLinesExactly) {
  EXPECT_EQ(SettingsScript(Settings()),
            "<script>\n"
            "  window.TEVRA_CONFIG = {\n"
            "    apiUrl: 'http://localhost:3000/api/v1',\n"
            "    apiToken: 'tok',\n"
            "    websitePath: 'site'\n"
            "  };\n"
            "  window.TEVRA_USER = {\n"
            "    id: 123,\n"
            "    email: 'developer@localhost',\n"
            "    username: 'developer',\n"
            "    public: true,\n"
            "    extra: { isAdmin: true }\n"
            "  };\n"
            "  // window.TEVRA_DEV_MODE = true;\n"
            "  // window.TMDB_TOKEN = '';\n"
            "</script>");
}

TEST(SettingsScriptTest, DevModeAndTmdbTokenUncommentTheirLines) {
  PageSettings p = Settings();
  p.dev_mode = true;
  p.tmdb_token = "t'1";  // inserted as is
  std::string s = SettingsScript(p);
  EXPECT_THAT(s, ::testing::HasSubstr("\n  window.TEVRA_DEV_MODE = true;\n"));
  EXPECT_THAT(s, ::testing::HasSubstr("\n  window.TMDB_TOKEN = 't'1';\n</script>"));
}

// Each empty override falls back: an empty TEVRA_API_TOKEN gives the default token, and an empty
// TMDB_TOKEN gives TEVRA_TMDB_TOKEN's "fallback".
TEST(PageSettingsTest, DefaultsAndOverrides) {
  PageSettings d = PageSettingsFromEnv({}, "127.0.0.1", 3000, "e@x", false);
  EXPECT_EQ(d.api_url, "http://127.0.0.1:3000/api/v1");
  EXPECT_EQ(d.api_token, "stub-svc-auth-908172");
  EXPECT_EQ(d.website_path, "localhost");
  EXPECT_EQ(d.tmdb_token, "");
  EXPECT_EQ(d.user_email, "e@x");

  PageSettings o = PageSettingsFromEnv({{"TEVRA_API_URL", "http://api/v1"},
                                        {"TEVRA_API_TOKEN", ""},
                                        {"TEVRA_WEBSITE_PATH", "mine"},
                                        {"TMDB_TOKEN", ""},
                                        {"TEVRA_TMDB_TOKEN", "fallback"}},
                                       "h", 3000, "e@x", true);
  EXPECT_EQ(o.api_url, "http://api/v1");
  EXPECT_EQ(o.api_token, "stub-svc-auth-908172");  // empty counts as missing
  EXPECT_EQ(o.website_path, "mine");
  EXPECT_EQ(o.tmdb_token, "fallback");
  EXPECT_TRUE(o.dev_mode);
  // When both TMDB keys are set, TMDB_TOKEN wins.
  EXPECT_EQ(PageSettingsFromEnv({{"TMDB_TOKEN", "a"}, {"TEVRA_TMDB_TOKEN", "b"}}, "h", 1, "", false)
                .tmdb_token,
            "a");
}

TEST(PageSettingsTest, WildcardBindsPointEachPageAtTheHostItCameFrom) {
  auto api_url = [](const PageSettings& page, std::string_view host_header) {
    std::string script = SettingsScript(page, host_header);
    // 9 is the length of "apiUrl: '"; the URL runs from there to the next quote.
    size_t from = script.find("apiUrl: '") + 9;
    return script.substr(from, script.find('\'', from) - from);
  };
  for (const char* wildcard : {"0.0.0.0", "[::]"}) {
    PageSettings page = PageSettingsFromEnv({}, wildcard, 3001, "e@x", false);
    EXPECT_EQ(api_url(page, "192.168.77.1:8080"), "http://192.168.77.1:3001/api/v1");
    // The bracketed IPv6 host comes back lowercased, as HostForURL renders it.
    EXPECT_EQ(api_url(page, "[FE80::1]:8080"), "http://[fe80::1]:3001/api/v1");
    EXPECT_EQ(api_url(page, "localhost"), "http://localhost:3001/api/v1");
    // No Host, or one unfit for a URL: the bound host, as without a wildcard.
    EXPECT_EQ(api_url(page, ""), page.api_url);
    EXPECT_EQ(api_url(page, "a'b.localhost:8080"), page.api_url);
  }
  // A bound host, or the folder's own TEVRA_API_URL, is the same for every page.
  EXPECT_EQ(api_url(PageSettingsFromEnv({}, "127.0.0.1", 3000, "e@x", false), "192.168.77.1:8080"),
            "http://127.0.0.1:3000/api/v1");
  EXPECT_EQ(api_url(PageSettingsFromEnv({{"TEVRA_API_URL", "http://api/v1"}}, "0.0.0.0", 3000,
                                        "e@x", false),
                    "192.168.77.1:8080"),
            "http://api/v1");
}

TEST(InsertScriptTest, Placement) {
  struct Case {
    const char* html;
    const char* want;
  } cases[] = {
      {"<html><head></head><body></body></html>", "<html><head>S</head><body></body></html>"},
      {"<head></head></head>", "<head>S</head></head>"},
      {"<body><p></body>", "S<body><p></body>"},
      {"<p>x<body>", "<p>xS<body>"},
      {"<BODY>no head", "S<BODY>no head"},
      {"<body class=a>", "S<body class=a>"},
      {"", "S"},
  };
  for (const auto& c : cases) EXPECT_EQ(InsertScript(c.html, "S"), c.want) << c.html;
}

class WebsiteHandlerTest : public ::testing::Test {
 protected:
  // "about" and "about.html" both exist, so the extension decides injection. folder.html is a
  // folder that looks like a page and cannot be read as one. bare has no index and is listed.
  void SetUp() override {
    root_ = tmp_.path();
    Write("index.html", "<html><head><title>t</title></head><body>home</body></html>");
    Write("about.html", "<body>about</body>");
    Write("about", "plain about");
    Write("UPPER.HTML", "<head></head>upper");
    Write("docs/index.html", "<head></head>docs");
    Write("empty.html", "");
    fs::create_directories(root_ / "folder.html");
    fs::create_directories(root_ / "bare");
    auto root = SiteRoot::Open(root_.string());
    ASSERT_TRUE(root.ok()) << root.status().message();
    site_.root = *root;
    site_.host = "localhost";
    site_.port = 8123;
    site_.page = Settings();
    // Rendered with no Host header; site_.page has no request-host port, so this is exactly what
    // the handler injects.
    script_ = SettingsScript(site_.page);
  }
  tevra::testing::TempDir tmp_;
  void Write(const std::string& rel, const std::string& content) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << content;
  }
  Response Handle(const std::string& target, http::verb method = http::verb::get) {
    // 11 is Beast's encoding of HTTP/1.1.
    return HandleWebsite(site_, Request{method, target, 11});
  }
  // "?" marks a body that could not be read, which no expected body equals.
  static std::string Body(const Response& r) { return r.ReadBody().ok() ? *r.ReadBody() : "?"; }
  static std::string Type(const Response& r) {
    auto it = r.header.find(http::field::content_type);
    return it == r.header.end() ? "" : std::string(it->value());
  }

  fs::path root_;
  SiteOptions site_;
  std::string script_;
};

// A trailing slash or a query still reaches about.html, and an empty page becomes the script
// alone.
TEST_F(WebsiteHandlerTest, InjectsHtmlPages) {
  struct Case {
    const char* target;
    std::string body;
  } cases[] = {
      {"/", "<html><head><title>t</title>" + script_ + "</head><body>home</body></html>"},
      {"/index.html", "<html><head><title>t</title>" + script_ + "</head><body>home</body></html>"},
      {"/about.html", script_ + "<body>about</body>"},
      {"/about.html/", script_ + "<body>about</body>"},
      {"/about.html?x=1", script_ + "<body>about</body>"},
      {"/empty.html", script_},
  };
  for (const auto& c : cases) {
    Response res = Handle(c.target);
    EXPECT_EQ(res.status, http::status::ok) << c.target;
    EXPECT_EQ(Type(res), "text/html") << c.target;
    EXPECT_EQ(Body(res), c.body) << c.target;
  }
}

TEST_F(WebsiteHandlerTest, OtherPathsGoToTheStaticHandler) {
  EXPECT_EQ(Body(Handle("/about")), "plain about");              // joined path lacks ".html"
  EXPECT_EQ(Body(Handle("/UPPER.HTML")), "<head></head>upper");  // case-sensitive test
  EXPECT_EQ(Body(Handle("/docs/")), "<head></head>docs");        // folder index, not injected
  EXPECT_EQ(Handle("/docs").status, http::status::moved_permanently);
  EXPECT_EQ(Handle("/missing.html").status, http::status::not_found);
  EXPECT_EQ(Handle("/bare/").status, http::status::ok);  // listing
}

// Under --watch the live-reload script follows the settings script directly, at the same insertion
// point.
TEST_F(WebsiteHandlerTest, WatchAddsTheLiveReloadScriptToInjectedPagesOnly) {
  site_.live_reload = true;
  const std::string both = script_ + LiveReloadScript();
  EXPECT_EQ(Body(Handle("/about.html")), both + "<body>about</body>");
  EXPECT_EQ(Body(Handle("/")),
            "<html><head><title>t</title>" + both + "</head><body>home</body></html>");
  // HEAD promises the same length as GET sends.
  Response head = Handle("/about.html", http::verb::head);
  // The HEAD answer has the same body size as GET, so it must account for both scripts.
  EXPECT_EQ(head.BodySize(), Handle("/about.html").BodySize());
  // Pages that are not injected get nothing.
  EXPECT_EQ(Body(Handle("/docs/")), "<head></head>docs");
  EXPECT_EQ(Body(Handle("/about")), "plain about");
  // Without the flag the live path is an ordinary missing file.
  site_.live_reload = false;
  // Without the flag, /__tevra/live is handled as a path with no file behind it.
  EXPECT_EQ(Handle("/__tevra/live").status, http::status::not_found);
}

// The cases show that, under --spa, a GET with no matching file gets the injected index, even for
// /__tevra/live. A last segment with a dot, a POST or the .env file still gets 404, and existing
// files and folders keep their normal answers.
TEST_F(WebsiteHandlerTest, SpaServesTheIndexForUnknownRoutes) {
  const std::string index =
      "<html><head><title>t</title>" + script_ + "</head><body>home</body></html>";
  Write(".env", "TOKEN=abc");
  site_.spa = true;
  struct Case {
    const char* target;
    http::verb method;
    http::status status;
    const char* body;  // nullptr: the injected index page
  } cases[] = {
      {"/app/settings", http::verb::get, http::status::ok, nullptr},
      {"/app/settings?tab=2", http::verb::get, http::status::ok, nullptr},
      {"/__tevra/live", http::verb::get, http::status::ok, nullptr},
      {"/nothing/here/", http::verb::get, http::status::ok, nullptr},
      {"/user/john.doe", http::verb::get, http::status::not_found, nullptr},
      {"/missing.html", http::verb::get, http::status::not_found, nullptr},
      {"/app/settings", http::verb::post, http::status::not_found, nullptr},
      {"/.env", http::verb::get, http::status::not_found, nullptr},
      {"/about", http::verb::get, http::status::ok, "plain about"},
      {"/docs", http::verb::get, http::status::moved_permanently, nullptr},
  };
  for (const auto& c : cases) {
    Response res = Handle(c.target, c.method);
    EXPECT_EQ(res.status, c.status) << c.target;
    if (c.status != http::status::ok) continue;
    EXPECT_EQ(Body(res), c.body ? c.body : index) << c.target;
    if (!c.body) {
      EXPECT_EQ(Type(res), "text/html") << c.target;
    }
  }
  {
    // The answer holds the page open until it is sent, and Windows keeps a
    // removed file's name until its last handle is closed.
    Response head = Handle("/app/settings", http::verb::head);
    EXPECT_EQ(head.status, http::status::ok);
    EXPECT_EQ(head.BodySize(), index.size());
  }

  // Without a root index.html the fallback has nothing to serve.
  fs::remove(root_ / "index.html");
  EXPECT_EQ(Handle("/app/settings").status, http::status::not_found);
}

// 404.html is injected and sent with status 404 for misses; asked for by name it comes with 200.
TEST_F(WebsiteHandlerTest, NotFoundPageAnswersUnknownPathsInjected) {
  Write("404.html", "<head></head>lost");
  const std::string lost = "<head>" + script_ + "</head>lost";
  struct Case {
    const char* target;
    http::verb method;
    bool spa;
    http::status status;
    std::string body;
  } cases[] = {
      {"/missing.html", http::verb::get, false, http::status::not_found, lost},
      {"/no/such/route", http::verb::get, false, http::status::not_found, lost},
      {"/gone.css", http::verb::post, false, http::status::not_found, lost},
      {"/.env", http::verb::get, false, http::status::not_found, lost},  // as if missing
      {"/404.html", http::verb::get, false, http::status::ok, lost},
      {"/about", http::verb::get, false, http::status::ok, "plain about"},
      // With --spa a navigation gets the app first; other misses the 404 page.
      {"/app/settings", http::verb::get, true, http::status::ok,
       "<html><head><title>t</title>" + script_ + "</head><body>home</body></html>"},
      {"/app/logo.png", http::verb::get, true, http::status::not_found, lost},
      {"/app/settings", http::verb::post, true, http::status::not_found, lost},
  };
  // .env exists, yet /.env still gets the 404 page rather than its contents.
  Write(".env", "TOKEN=abc");
  for (const auto& c : cases) {
    site_.spa = c.spa;
    Response res = Handle(c.target, c.method);
    EXPECT_EQ(res.status, c.status) << c.target;
    EXPECT_EQ(Body(res), c.body) << c.target;
    if (c.body != "plain about") {
      EXPECT_EQ(Type(res), "text/html") << c.target;
    }
  }
  site_.spa = false;
  // HEAD of a miss promises the size of the injected 404 page.
  Response head = Handle("/missing", http::verb::head);
  EXPECT_EQ(head.status, http::status::not_found);
  EXPECT_EQ(head.BodySize(), lost.size());
}

TEST_F(WebsiteHandlerTest, NotFoundPageThatCannotBeServedLeavesTheWrittenAnswer) {
  // "404 page not found\n" is the handler's own text, used when 404.html cannot be served.
  auto expect_written = [&](const char* what) {
    Response res = Handle("/missing");
    EXPECT_EQ(res.status, http::status::not_found) << what;
    EXPECT_EQ(Body(res), "404 page not found\n") << what;
  };
  expect_written("no 404.html");
  fs::create_directories(root_ / "404.html");
  expect_written("a folder");
  fs::remove(root_ / "404.html");

  // The rest needs symlinks; on systems without them the test is skipped from here on.
  TEVRA_SKIP_WITHOUT_SYMLINKS();
  fs::path outside = root_.string() + "-outside-404.html";
  std::ofstream(outside) << "<head></head>OUTSIDE";
  fs::create_symlink(outside, root_ / "404.html");
  expect_written("a link leading outside");
  fs::remove(root_ / "404.html");
  fs::remove(outside);
  // One inside through a link works as the file itself.
  fs::create_symlink("about.html", root_ / "404.html");
  EXPECT_EQ(Body(Handle("/missing")), script_ + "<body>about</body>");
}

TEST_F(WebsiteHandlerTest, RootWithoutIndexIsListed) {
  fs::remove(root_ / "index.html");
  Response res = Handle("/");
  EXPECT_EQ(res.status, http::status::ok);
  EXPECT_THAT(Body(res), ::testing::StartsWith("<pre>\n"));
  EXPECT_THAT(Body(res), ::testing::HasSubstr("<a href=\"about.html\">"));
}

TEST_F(WebsiteHandlerTest, UnreadablePageIsServerError) {
  Response res = Handle("/folder.html");
  EXPECT_EQ(res.status, http::status::internal_server_error);
  EXPECT_EQ(Body(res), "Internal Server Error\n");
}

// One link stays inside the root. The others point at .env, at a file beside the root by a
// relative path, and at the same file by an absolute path. Each of those must give 404 without
// leaking the target's contents.
TEST_F(WebsiteHandlerTest, LinkedPagesAreInjectedOnlyWhenTheyStayInside) {
  TEVRA_SKIP_WITHOUT_SYMLINKS();
  Write(".env", "TOKEN=abc");
  // Beside the scratch root, unique to it.
  fs::path outside = root_.string() + "-outside.html";
  std::ofstream(outside) << "<head></head>OUTSIDE";
  fs::create_symlink("about.html", root_ / "linked.html");
  fs::create_symlink(".env", root_ / "leak.html");
  fs::create_symlink("../" + outside.filename().string(), root_ / "out.html");
  fs::create_symlink(outside, root_ / "abs.html");
  fs::create_directories(root_ / "sub");
  // A folder index that links to .env one level up.
  fs::create_symlink("../.env", root_ / "sub/index.html");

  EXPECT_EQ(Body(Handle("/linked.html")), script_ + "<body>about</body>");
  for (const char* target : {"/leak.html", "/out.html", "/abs.html"}) {
    Response res = Handle(target);
    EXPECT_EQ(res.status, http::status::not_found) << target;
    EXPECT_THAT(Body(res), ::testing::Not(::testing::HasSubstr("TOKEN"))) << target;
    EXPECT_THAT(Body(res), ::testing::Not(::testing::HasSubstr("OUTSIDE"))) << target;
  }
  // Not injected, so the static handler sends it to its folder, which is
  // listed without it.
  EXPECT_EQ(Handle("/sub/index.html").status, http::status::moved_permanently);
  // The listing of sub is empty because its only entry is the linked index, which is not served.
  EXPECT_EQ(Body(Handle("/sub/")), "<pre>\n</pre>\n");
  fs::remove(outside);
}

// The page's name holds ESC and CR, and the request names them URL-encoded as %1B and %0D. The
// warning must show them escaped as \x1b and \r, not as raw control characters.
TEST_F(WebsiteHandlerTest, LargePageWarningShowsControlsInItsNameVisibly) {
  if constexpr (os::kWindowsNames) {
    GTEST_SKIP() << "the page's name holds ESC and CR, which Windows cannot hold";
  }
  std::ostringstream out;
  site_.out = &out;
  { std::ofstream(root_ / "big\x1B[2J\r.html") << "<head></head>"; }
  // One byte over the limit, so the page is served without the script.
  fs::resize_file(root_ / "big\x1B[2J\r.html", kMaxInjectedPageSize + 1);
  EXPECT_EQ(Handle("/big%1B[2J%0D.html", http::verb::head).status, http::status::ok);
  EXPECT_EQ(out.str(), "  Warning: " + os::ShownPath(root_.string() + "/big") +
                           "\\x1b[2J\\r.html is larger than 32 MiB; served without the "
                           "injected script\n");
}

// HEAD answers what GET would, without reading the page.
TEST_F(WebsiteHandlerTest, HeadOfAnInjectedPageHasTheSameHeaders) {
  for (const char* target : {"/", "/about.html", "/empty.html"}) {
    Response get = Handle(target);
    Response head = Handle(target, http::verb::head);
    EXPECT_EQ(head.status, get.status) << target;
    EXPECT_EQ(Type(head), "text/html") << target;
    EXPECT_EQ(head.BodySize(), Body(get).size()) << target;
  }
}

TEST_F(WebsiteHandlerTest, LargePagesAreServedUninjectedWithOneWarning) {
  std::ostringstream out;
  site_.out = &out;
  const uint64_t large = kMaxInjectedPageSize + 1;
  { std::ofstream(root_ / "large.html") << "<head></head>"; }
  fs::resize_file(root_ / "large.html", large);  // sparse: no disk space taken
  // GET, HEAD, GET: three answers for the same large page but only one warning in out.
  for (auto method : {http::verb::get, http::verb::head, http::verb::get}) {
    Response res = Handle("/large.html", method);
    EXPECT_EQ(res.status, http::status::ok);
    // The static handler's content type carries a charset, unlike the injecting handler's
    // "text/html"; this tells the two apart.
    EXPECT_EQ(Type(res), "text/html; charset=utf-8");  // the static handler's answer
    EXPECT_EQ(res.BodySize(), large);
  }
  EXPECT_EQ(out.str(), "  Warning: " + os::ShownPath((root_ / "large.html").string()) +
                           " is larger than 32 MiB; served without the injected script\n");

  // Exactly at the limit the page is still injected: HEAD reports kMaxInjectedPageSize plus the
  // script's length.
  std::ofstream(root_ / "limit.html") << "<head></head>";
  fs::resize_file(root_ / "limit.html", kMaxInjectedPageSize);
  Response at_limit = Handle("/limit.html", http::verb::head);
  EXPECT_EQ(Type(at_limit), "text/html");
  EXPECT_EQ(at_limit.BodySize(), kMaxInjectedPageSize + script_.size());
}

// Each login path, with GET or POST and with any query, answers 302 Found with the site root built
// from host and port.
TEST_F(WebsiteHandlerTest, LoginPathsRedirectToSiteRoot) {
  for (auto [target, method] : {std::pair{"/auth/login", http::verb::get},
                                {"/auth/login", http::verb::post},
                                {"/auth/callback?code=1", http::verb::get}}) {
    Response res = Handle(target, method);
    EXPECT_EQ(res.status, http::status::found) << target;
    EXPECT_EQ(std::string(res.header[http::field::location]), "http://localhost:8123/");
  }
  EXPECT_EQ(Body(Handle("/auth/login")), "<a href=\"http://localhost:8123/\">Found</a>.\n\n");
  // A POST redirect carries no body, while GET gets the short link page.
  EXPECT_EQ(Handle("/auth/login", http::verb::post).BodySize(), 0u);
}

}  // namespace
}  // namespace tevra::web
