#include "web/static_handler.h"
#include "base/test_support.h"
#include "os/file.h"
#include "os/names.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tevra::web {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// WriteFile stamps every file with this time, so Last-Modified and the conditional-request cases
// can compare against the fixed text below instead of the clock.
constexpr std::time_t kMtime = 1700000000;  // Tue, 14 Nov 2023 22:13:20 GMT
constexpr char kMtimeText[] = "Tue, 14 Nov 2023 22:13:20 GMT";

void WriteFile(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the time is set; writing afterwards would move the time again.
  std::ofstream(p, std::ios::binary) << content;
  // file_clock's epoch is unspecified, so the time_t goes through system_clock and from_sys rather
  // than being used as a file time directly.
  fs::last_write_time(
      p, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(kMtime)));
}

// A root that fails to open records a failure but still yields a default SiteRoot, so the test
// keeps running; ServeStatic answers such a root with 404, as the root-opening test checks.
SiteRoot OpenRoot(const std::string& path) {
  auto root = SiteRoot::Open(path);
  EXPECT_TRUE(root.ok()) << root.status().message();
  return root.ok() ? *root : SiteRoot();
}

// A served folder inside a scratch folder that also holds a file outside
// the root, which no request may reach.
class StaticHandlerTest : public ::testing::Test {
 protected:
  // Gives every test the same tree: extensionless files whose type must be sniffed, a folder with
  // an index, secret names at the top and two levels down, and a folder without an index for
  // listing.
  void SetUp() override {
    base_ = tmp_.path();
    root_ = base_ / "site";
    WriteFile(base_ / "outside.txt", "SECRET OUTSIDE");
    WriteFile(root_ / "digits", "0123456789");
    WriteFile(root_ / "empty", "");
    WriteFile(root_ / "style.css", "body{}");
    WriteFile(root_ / "page.html", "<p>page</p>");
    // The explicit length of 6 is needed because the content starts with a NUL byte, where the
    // const char* constructor would stop and leave the file empty.
    WriteFile(root_ / "blob", std::string("\x00\x01\x02xyz", 6));
    // Leading spaces and an upper-case tag; the content-type test expects this to be sniffed as
    // HTML all the same.
    WriteFile(root_ / "markup", "  <HTML><body>hi</body></HTML>");
    WriteFile(root_ / "image", "\x89PNG\x0D\x0A\x1A\x0A....");
    WriteFile(root_ / "docs/index.html", "<h1>docs</h1>");
    WriteFile(root_ / ".env", "TOKEN=abc");
    WriteFile(root_ / ".tevra_dev_storage.json", "{}");
    // A secret name two folders deep, used to show secrets are refused at any depth and not only
    // at the root.
    WriteFile(root_ / "deep/er/.tevra", "site");
    WriteFile(root_ / "deep/er/.env", "TOKEN=abc");
    WriteFile(root_ / "list/b.txt", "b");
    // Names Windows cannot hold ('<', '?', ':') are made on POSIX only.
    if constexpr (!os::kWindowsNames) {
      WriteFile(root_ / "list/a&b <c>.txt", "x");
      WriteFile(root_ / "list/q?#% é.txt", "x");
      WriteFile(root_ / "list/x:y.txt", "x");
    }
    // In the listing, this .env is left out while .hidden beside it is shown, so a leading dot
    // alone does not make a name secret.
    WriteFile(root_ / "list/.env", "TOKEN=abc");
    WriteFile(root_ / "list/.hidden", "x");
    // An empty subfolder, which the listing shows with a trailing slash.
    fs::create_directories(root_ / "list/sub");
  }
  tevra::testing::TempDir tmp_;

  // Each call opens the root again, so a test needs a root of its own only when it must hold one
  // across changes, as the moved-folder test does.
  Response Get(const std::string& target, http::verb method = http::verb::get,
               std::initializer_list<std::pair<http::field, std::string>> headers = {}) {
    Request req{method, target, 11};
    for (const auto& [field, value] : headers) req.set(field, value);
    return ServeStatic(OpenRoot(root_.string()), req);
  }
  // A failed read is recorded and becomes an empty string, so the comparison that follows still
  // runs and reports what came back.
  static std::string Body(const Response& res) {
    auto body = res.ReadBody();
    EXPECT_TRUE(body.ok()) << body.status().message();
    return body.ok() ? *body : "";
  }
  static std::string Header(const Response& res, http::field f) {
    auto it = res.header.find(f);
    return it == res.header.end() ? "<none>" : std::string(it->value());
  }

  fs::path base_;
  fs::path root_;
};

// The fixed time from WriteFile comes back as Last-Modified, and Accept-Ranges advertises bytes
// even though no Range was asked for.
TEST_F(StaticHandlerTest, ServesFilesWithTypeLengthAndDate) {
  Response res = Get("/digits");
  EXPECT_EQ(res.status, http::status::ok);
  EXPECT_EQ(Body(res), "0123456789");
  EXPECT_EQ(Header(res, http::field::last_modified), kMtimeText);
  EXPECT_EQ(Header(res, http::field::accept_ranges), "bytes");
  EXPECT_EQ(res.BodySize(), 10u);
}

// style.css and page.html get their types from the extension table; digits, empty, blob, markup
// and image have no extension and are sniffed, so empty content counts as text, a leading NUL
// gives the generic binary type, and markup is HTML despite its leading spaces.
TEST_F(StaticHandlerTest, ContentTypeFromTableElseSniffed) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/style.css", "text/css; charset=utf-8"},
      {"/page.html", "text/html; charset=utf-8"},
      {"/digits", "text/plain; charset=utf-8"},
      {"/empty", "text/plain; charset=utf-8"},
      {"/blob", "application/octet-stream"},
      {"/markup", "text/html; charset=utf-8"},
      {"/image", "image/png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Header(Get(c.path), http::field::content_type), c.type) << c.path;
  }
}

// Locations are relative to the requested path: /docs becomes docs/ beside it, /digits/ climbs one
// level to ../digits, and an index.html name goes to ./; the query, even a bare key like y, is
// carried over unchanged.
TEST_F(StaticHandlerTest, RedirectsToCanonicalPaths) {
  struct Case {
    const char* target;
    const char* location;
  } cases[] = {
      {"/docs", "docs/"},         {"/docs?x=1&y", "docs/?x=1&y"}, {"/digits/", "../digits"},
      {"/docs/index.html", "./"}, {"/docs/index.html?q", "./?q"}, {"/index.html", "./"},
  };
  for (const auto& c : cases) {
    Response res = Get(c.target);
    EXPECT_EQ(res.status, http::status::moved_permanently) << c.target;
    EXPECT_EQ(Header(res, http::field::location), c.location) << c.target;
  }
}

// The index is sent as its own bytes with no redirect, typed as HTML from its name.
TEST_F(StaticHandlerTest, FolderServesItsIndexUnchanged) {
  Response res = Get("/docs/");
  EXPECT_EQ(res.status, http::status::ok);
  EXPECT_EQ(Body(res), "<h1>docs</h1>");
  EXPECT_EQ(Header(res, http::field::content_type), "text/html; charset=utf-8");
}

// Entries come in byte order of their names, folders end in '/', hrefs are percent-escaped and the
// link text is HTML-escaped; '&' stays raw in the href but becomes &amp; in the text.
TEST_F(StaticHandlerTest, ListsFolderWithoutIndexEscapedAndWithoutSecrets) {
  Response res = Get("/list/");
  EXPECT_EQ(res.status, http::status::ok);
  EXPECT_EQ(Header(res, http::field::content_type), "text/html; charset=utf-8");
  if constexpr (os::kWindowsNames) {
    EXPECT_EQ(Body(res),
              "<pre>\n"
              "<a href=\".hidden\">.hidden</a>\n"
              "<a href=\"b.txt\">b.txt</a>\n"
              "<a href=\"sub/\">sub/</a>\n"
              "</pre>\n");
    return;
  }
  // x:y.txt gets a ./ prefix because a colon before any slash would make the href read as a
  // scheme; é is escaped as its two UTF-8 bytes in the href but kept raw in the text.
  EXPECT_EQ(Body(res),
            "<pre>\n"
            "<a href=\".hidden\">.hidden</a>\n"
            "<a href=\"a&b%20%3Cc%3E.txt\">a&amp;b &lt;c&gt;.txt</a>\n"
            "<a href=\"b.txt\">b.txt</a>\n"
            "<a href=\"q%3F%23%25%20%C3%A9.txt\">q?#% \xC3\xA9.txt</a>\n"
            "<a href=\"sub/\">sub/</a>\n"
            "<a href=\"./x:y.txt\">x:y.txt</a>\n"
            "</pre>\n");
}

// Secret names are refused at every depth, through an escaped dot and with a trailing slash, and
// the answer matches a missing file's body word for word.
TEST_F(StaticHandlerTest, SecretFilesAreMissingAtAnyDepth) {
  for (const char* target : {"/.env", "/.tevra_dev_storage.json", "/deep/er/.tevra",
                             "/deep/er/.env", "/list/.env", "/%2eenv", "/deep/er/.tevra/"}) {
    Response res = Get(target);
    EXPECT_EQ(res.status, http::status::not_found) << target;
    EXPECT_EQ(Body(res), "404 page not found\n") << target;
  }
}

// Covers parent segments plain, percent-encoded in either case, behind a backslash, after a real
// folder, next to NUL bytes and inside an absolute-form target; any status but 200 passes as long
// as the outside file's text never appears.
TEST_F(StaticHandlerTest, NothingOutsideTheRootIsReached) {
  for (const char* target :
       {"/../outside.txt", "/..%2foutside.txt", "/%2e%2e/outside.txt", "/%2E%2E%2Foutside.txt",
        "/..\\outside.txt", "/..%5coutside.txt", "/docs/../../outside.txt", "/outside.txt%00",
        "/%00/../outside.txt", "http://x/../outside.txt"}) {
    Response res = Get(target);
    EXPECT_NE(res.status, http::status::ok) << target;
    EXPECT_THAT(Body(res), ::testing::Not(HasSubstr("SECRET"))) << target;
  }
}

// Links are judged by where they lead: inside the root and to a name that
// is not secret, or not at all.
TEST_F(StaticHandlerTest, LinksAreServedOnlyWhenTheyStayInsideAndAreNotSecret) {
  TEVRA_SKIP_WITHOUT_SYMLINKS();
  fs::create_symlink("digits", root_ / "inside.txt");
  fs::create_symlink(root_ / "digits", root_ / "absolute.txt");
  fs::create_symlink("docs", root_ / "docs-link");
  fs::create_symlink("../list/b.txt", root_ / "docs/up.txt");
  fs::create_symlink(".env", root_ / "x.txt");
  fs::create_symlink(".env", root_ / "leak.html");
  fs::create_symlink("deep/er/.tevra", root_ / "site.txt");
  fs::create_symlink(".tevra_dev_storage.json", root_ / "storage.json");
  // er leads to a folder inside the root, so it is listed and served, yet the .env beneath it is
  // still refused.
  fs::create_symlink("deep/er", root_ / "er");
  // Both / and base lead out of the root, so neither they nor anything reached beneath them is
  // served.
  fs::create_symlink("/", root_ / "out");
  fs::create_symlink("../outside.txt", root_ / "up.txt");
  fs::create_symlink(base_, root_ / "base");
  // A dangling link and a link to itself both answer 404 rather than an error status.
  fs::create_symlink("nowhere", root_ / "dangling");
  fs::create_symlink("loop", root_ / "loop");
  fs::create_directories(root_ / "ix");
  // The folder's only entry is an index.html link to the secret one level up, so the folder falls
  // back to an empty listing.
  fs::create_symlink("../.env", root_ / "ix/index.html");

  struct Case {
    const char* target;
    http::status status;
    const char* body;
  } cases[] = {
      {"/inside.txt", http::status::ok, "0123456789"},
      {"/absolute.txt", http::status::ok, "0123456789"},
      {"/docs-link/", http::status::ok, "<h1>docs</h1>"},
      {"/docs-link/up.txt", http::status::ok, "b"},
      {"/x.txt", http::status::not_found, "404 page not found\n"},
      {"/leak.html", http::status::not_found, "404 page not found\n"},
      {"/site.txt", http::status::not_found, "404 page not found\n"},
      {"/storage.json", http::status::not_found, "404 page not found\n"},
      {"/er/.env", http::status::not_found, "404 page not found\n"},
      {"/out/etc/passwd", http::status::not_found, "404 page not found\n"},
      {"/out/", http::status::not_found, "404 page not found\n"},
      {"/up.txt", http::status::not_found, "404 page not found\n"},
      {"/base/outside.txt", http::status::not_found, "404 page not found\n"},
      {"/dangling", http::status::not_found, "404 page not found\n"},
      {"/loop", http::status::not_found, "404 page not found\n"},
      // The index page leads to a secret: the folder is listed instead,
      // without it.
      {"/ix/", http::status::ok, "<pre>\n</pre>\n"},
  };
  for (const auto& c : cases) {
    Response res = Get(c.target);
    EXPECT_EQ(res.status, c.status) << c.target;
    EXPECT_EQ(Body(res), c.body) << c.target;
  }

  // A listing leaves out the links that would not be served.
  std::string listing = Body(Get("/"));
  // Matching ">name</a>" keeps a short name such as er or out from matching inside a longer one.
  for (const char* shown : {"inside.txt", "absolute.txt", "docs-link", "er"}) {
    EXPECT_THAT(listing, HasSubstr(">" + std::string(shown) + "</a>")) << shown;
  }
  for (const char* hidden : {"x.txt", "leak.html", "site.txt", "storage.json", "out", "up.txt",
                             "base", "dangling", "loop"}) {
    EXPECT_THAT(listing, ::testing::Not(HasSubstr(">" + std::string(hidden) + "</a>"))) << hidden;
  }
}

// With the root opened through a link, links are judged against the folder the root resolves to:
// inside.txt is served, while ../outside.txt, which lands beside the real folder, is refused.
TEST_F(StaticHandlerTest, RootReachedThroughALinkServesItsLinks) {
  TEVRA_SKIP_WITHOUT_SYMLINKS();
  fs::create_symlink("site", base_ / "root-link");
  fs::create_symlink("digits", root_ / "inside.txt");
  fs::create_symlink("../outside.txt", root_ / "up.txt");
  SiteRoot root = OpenRoot((base_ / "root-link").string());
  Request inside{http::verb::get, "/inside.txt", 11};
  EXPECT_EQ(Body(ServeStatic(root, inside)), "0123456789");
  Request up{http::verb::get, "/up.txt", 11};
  EXPECT_EQ(ServeStatic(root, up).status, http::status::not_found);
}

// Folder names holding CR LF, '?', '#', a space or ':' must come back escaped, so the Location
// neither splits the header nor changes meaning; a leading segment with a colon gets ./ as listing
// links do, and /list/sub redirects relative to /list/.
TEST_F(StaticHandlerTest, RedirectLocationsAreEscaped) {
  if constexpr (os::kWindowsNames) {
    GTEST_SKIP() << "its folder names hold CR LF, '?' and ':', which Windows cannot hold";
  }
  fs::create_directories(root_ / "a\r\nSet-Cookie: x=1");
  fs::create_directories(root_ / "q?x");
  fs::create_directories(root_ / "h#x");
  fs::create_directories(root_ / "sp ace");
  fs::create_directories(root_ / "c:d");
  // A file asked for with a trailing slash, redirected up a level with its '?' and '%' escaped.
  WriteFile(root_ / "we?ird%.txt", "w");
  struct Case {
    const char* target;
    const char* location;
  } cases[] = {
      {"/a%0D%0ASet-Cookie:%20x=1", "./a%0D%0ASet-Cookie:%20x=1/"},
      {"/q%3Fx", "q%3Fx/"},
      {"/q%3Fx?k=v", "q%3Fx/?k=v"},
      {"/h%23x", "h%23x/"},
      {"/sp%20ace", "sp%20ace/"},
      {"/c:d", "./c:d/"},
      {"/we%3Fird%25.txt/", "../we%3Fird%25.txt"},
      {"/list/sub", "sub/"},
  };
  for (const auto& c : cases) {
    Response res = Get(c.target);
    EXPECT_EQ(res.status, http::status::moved_permanently) << c.target;
    EXPECT_EQ(Header(res, http::field::location), c.location) << c.target;
    EXPECT_TRUE(HeaderFieldsAreSafe(res)) << c.target;
  }
}

// Descriptors running out is a moment's shortage, not a server failure.
TEST_F(StaticHandlerTest, OutOfDescriptorsIsServiceUnavailable) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no descriptor limit to lower";
#else
  SiteRoot root = OpenRoot(root_.string());
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // dup returns the lowest free descriptor, so lowering the soft limit to that number leaves none
  // free and the handler's first open fails with too many open files.
  int lowest_free = ::dup(0);
  ASSERT_GE(lowest_free, 0);
  ::close(lowest_free);
  rlimit lowered = saved;
  lowered.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  Response res = ServeStatic(root, Request{http::verb::get, "/digits", 11});
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(res.status, http::status::service_unavailable);
  EXPECT_EQ(Header(res, http::field::retry_after), "1");
#endif
}

// The root is opened once; one that cannot be opened is an error then, and
// the names beneath it answer with the code the handler branches on.
TEST_F(StaticHandlerTest, RootOpensOnceAndNamesCarryTheirCodes) {
  // A missing folder and a file given as root both fail with messages naming the path; a default
  // SiteRoot then answers every request with 404.
  const std::string missing = (base_ / "gone").string();
  auto gone = SiteRoot::Open(missing);
  ASSERT_FALSE(gone.ok());
  EXPECT_TRUE(gone.status().IsNotFound());
  EXPECT_EQ(gone.status().message(), "open " + missing + ": no such file or directory");
  auto file = SiteRoot::Open((base_ / "outside.txt").string());
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.status().message(),
            "open " + (base_ / "outside.txt").string() + ": not a directory");
  EXPECT_EQ(ServeStatic(SiteRoot(), Request{http::verb::get, "/digits", 11}).status,
            http::status::not_found);

  SiteRoot root = OpenRoot(root_.string());
  EXPECT_EQ(root.path(), root_.string());
  // Moving the folder away leaves the opened root serving it.
  if constexpr (os::kWindowsNames) {
    GTEST_SKIP() << "the rest moves a folder that is open, which Windows refuses";
  }
  // After the rename the opened root still serves the folder, so lookups go through the opened
  // folder and not its original path.
  fs::rename(root_, base_ / "moved");
  EXPECT_EQ(Body(ServeStatic(root, Request{http::verb::get, "/digits", 11})), "0123456789");
  std::vector<std::string> names = {"/nope", "/digits/more", "/.env", "/deep/er/.tevra"};
  if (testing::CanMakeSymlinks()) {
    fs::create_symlink("../outside.txt", base_ / "moved" / "up.txt");
    names.push_back("/up.txt");
  }
  // Missing names, a file used as a folder, secret names and a link leading out all fail with the
  // same not-found status and message, which is why the handler answers every one of them with
  // 404.
  for (const std::string& name : names) {
    auto opened = root.Open(name, os::kOpenRead);
    ASSERT_FALSE(opened.ok()) << name;
    EXPECT_TRUE(opened.status().IsNotFound()) << name;
    EXPECT_EQ(opened.status().message(),
              "open " + std::string(name) + ": no such file or directory");
  }
}

TEST_F(StaticHandlerTest, MissingPathsAndBadTargets) {
  EXPECT_EQ(Get("/nope").status, http::status::not_found);
  EXPECT_EQ(Get("/digits/more").status, http::status::not_found);  // a file as a folder
  // An invalid percent escape leaves the target unparseable and answers 400, unlike a path that
  // parses but names nothing.
  EXPECT_EQ(Get("/bad%zzescape").status, http::status::bad_request);
}

TEST_F(StaticHandlerTest, Ranges) {
  struct Case {
    const char* range;
    http::status status;
    const char* content_range;
    const char* body;
  } cases[] = {
      {"bytes=0-3", http::status::partial_content, "bytes 0-3/10", "0123"},
      {"bytes=-3", http::status::partial_content, "bytes 7-9/10", "789"},
      {"bytes=5-", http::status::partial_content, "bytes 5-9/10", "56789"},
      {"bytes=8-100", http::status::partial_content, "bytes 8-9/10", "89"},
      {"bytes= 2 - 2 ", http::status::partial_content, "bytes 2-2/10", "2"},
      {"bytes=20-,30-40", http::status::range_not_satisfiable, "bytes */10",
       "invalid range: failed to overlap\n"},
      {"bytes=x", http::status::range_not_satisfiable, "<none>", "invalid range\n"},
      {"items=0-1", http::status::range_not_satisfiable, "<none>", "invalid range\n"},
      {"bytes=3-1", http::status::range_not_satisfiable, "<none>", "invalid range\n"},
      {"bytes=0-9,0-9", http::status::ok, "<none>", "0123456789"},  // more than the file
      {"bytes=0-4,3-9", http::status::ok, "<none>", "0123456789"},
      {"bytes=7-18446744073709551615", http::status::partial_content, "bytes 7-9/10", "789"},
      {"bytes=0-99999999999999999999999", http::status::partial_content, "bytes 0-9/10",
       "0123456789"},
      {"bytes=-99999999999999999999999", http::status::partial_content, "bytes 0-9/10",
       "0123456789"},
      {"bytes=99999999999999999999999-", http::status::range_not_satisfiable, "bytes */10",
       "invalid range: failed to overlap\n"},
  };
  // bytes=0-9,0-9 asks for 20 bytes and 0-4,3-9 for 12 of a ten-byte file, so both fall back to
  // the whole file with 200 rather than a multipart answer.
  for (const auto& c : cases) {
    Response res = Get("/digits", http::verb::get, {{http::field::range, c.range}});
    EXPECT_EQ(res.status, c.status) << c.range;
    EXPECT_EQ(Header(res, http::field::content_range), c.content_range) << c.range;
    EXPECT_EQ(Body(res), c.body) << c.range;
  }
  // An empty file ignores every Range, even one that does not parse.
  for (const char* range : {"bytes=0-", "bytes=0-0", "bytes=-5", "bytes=x"}) {
    Response res = Get("/empty", http::verb::get, {{http::field::range, range}});
    EXPECT_EQ(res.status, http::status::ok) << range;
    EXPECT_EQ(Header(res, http::field::content_range), "<none>") << range;
    EXPECT_EQ(res.BodySize(), 0u) << range;
  }
}

TEST_F(StaticHandlerTest, ManyRangesGetTheWholeFile) {
  std::string content(1000, 'x');
  WriteFile(root_ / "thousand", content);
  // Builds n one-byte ranges 0-0,1-1 and onwards; 100 of them ask for 100 of the 1000 bytes and
  // stay partial, 101 passes the limit on the count, and 6000 also asks for more bytes than the
  // file holds.
  auto one_byte_ranges = [](int n) {
    std::string h = "bytes=0-0";
    for (int i = 1; i < n; ++i) h += "," + std::to_string(i) + "-" + std::to_string(i);
    return h;
  };
  struct Case {
    int ranges;
    http::status status;
  } cases[] = {
      {100, http::status::partial_content},
      {101, http::status::ok},
      {6000, http::status::ok},
  };
  for (const auto& c : cases) {
    Response res =
        Get("/thousand", http::verb::get, {{http::field::range, one_byte_ranges(c.ranges)}});
    EXPECT_EQ(res.status, c.status) << c.ranges;
    if (c.status == http::status::ok) {
      EXPECT_EQ(Body(res), content) << c.ranges;
    }
  }
}

TEST_F(StaticHandlerTest, SeveralRangesAreMultipart) {
  Response res = Get("/digits", http::verb::get, {{http::field::range, "bytes=0-1,-2"}});
  EXPECT_EQ(res.status, http::status::partial_content);
  std::string type = Header(res, http::field::content_type);
  ASSERT_THAT(type, StartsWith("multipart/byteranges; boundary="));
  // The boundary is everything after the first '=', which is the one following boundary since the
  // rest of the type holds none.
  std::string b = type.substr(type.find('=') + 1);
  // bytes=-2 resolves to 8-9; each part carries its own Content-Range and the file's type, and the
  // body ends with the closing delimiter.
  EXPECT_EQ(Body(res), "--" + b +
                           "\r\nContent-Range: bytes 0-1/10\r\n"
                           "Content-Type: text/plain; charset=utf-8\r\n\r\n01\r\n--" +
                           b +
                           "\r\nContent-Range: bytes 8-9/10\r\n"
                           "Content-Type: text/plain; charset=utf-8\r\n\r\n89\r\n--" +
                           b + "--\r\n");
  // Sixty hexadecimal digits (gtest's own regular expressions on Windows
  // have no classes or counts).
  EXPECT_EQ(b.size(), 60u) << b;
  EXPECT_EQ(b.find_first_not_of("0123456789abcdef"), std::string::npos) << b;
  // The same request again must bring a different boundary, so a boundary is not reused between
  // answers.
  Response again = Get("/digits", http::verb::get, {{http::field::range, "bytes=0-1,-2"}});
  EXPECT_NE(Header(again, http::field::content_type), type) << "boundaries must be fresh";
}

// The three date forms name the same second. If-Modified-Since applies to GET and HEAD but not
// POST; If-None-Match: * gives 304 on GET and 412 on POST. With no ETag sent, a tag never matches,
// so If-None-Match with a tag overrides the date and gives 200, If-Match gives 412 unless * is
// listed, and If-Range with a tag or another date drops the Range.
TEST_F(StaticHandlerTest, ConditionalRequests) {
  using F = http::field;
  const std::string earlier = "Tue, 14 Nov 2023 22:13:19 GMT";
  struct Case {
    const char* name;
    http::verb method;
    std::vector<std::pair<F, std::string>> headers;
    http::status status;
  } cases[] = {
      {"not modified since",
       http::verb::get,
       {{F::if_modified_since, kMtimeText}},
       http::status::not_modified},
      {"modified since", http::verb::get, {{F::if_modified_since, earlier}}, http::status::ok},
      {"RFC 850 date",
       http::verb::get,
       {{F::if_modified_since, "Tuesday, 14-Nov-23 22:13:20 GMT"}},
       http::status::not_modified},
      {"asctime date",
       http::verb::head,
       {{F::if_modified_since, "Tue Nov 14 22:13:20 2023"}},
       http::status::not_modified},
      {"bad date ignored",
       http::verb::get,
       {{F::if_modified_since, "yesterday"}},
       http::status::ok},
      {"since only for GET",
       http::verb::post,
       {{F::if_modified_since, kMtimeText}},
       http::status::ok},
      {"unmodified since earlier",
       http::verb::get,
       {{F::if_unmodified_since, earlier}},
       http::status::precondition_failed},
      {"unmodified since",
       http::verb::get,
       {{F::if_unmodified_since, kMtimeText}},
       http::status::ok},
      {"none match any", http::verb::get, {{F::if_none_match, "*"}}, http::status::not_modified},
      {"none match any, POST",
       http::verb::post,
       {{F::if_none_match, "*"}},
       http::status::precondition_failed},
      {"none match tag wins over date",
       http::verb::get,
       {{F::if_none_match, "\"abc\""}, {F::if_modified_since, kMtimeText}},
       http::status::ok},
      {"match a tag",
       http::verb::get,
       {{F::if_match, "\"abc\", W/\"d\""}},
       http::status::precondition_failed},
      {"match any", http::verb::get, {{F::if_match, "\"abc\", *"}}, http::status::ok},
      {"range if same date",
       http::verb::get,
       {{F::range, "bytes=0-0"}, {F::if_range, kMtimeText}},
       http::status::partial_content},
      {"range if other date",
       http::verb::get,
       {{F::range, "bytes=0-0"}, {F::if_range, earlier}},
       http::status::ok},
      {"range if tag",
       http::verb::get,
       {{F::range, "bytes=0-0"}, {F::if_range, "\"abc\""}},
       http::status::ok},
  };
  for (const auto& c : cases) {
    Request req{c.method, "/digits", 11};
    for (const auto& [f, v] : c.headers) req.set(f, v);
    // Built here rather than through Get because the headers are a vector, which Get's
    // initializer_list parameter cannot take.
    Response res = ServeStatic(OpenRoot(root_.string()), req);
    EXPECT_EQ(res.status, c.status) << c.name;
    if (res.status == http::status::not_modified) {
      EXPECT_EQ(res.BodySize(), 0u) << c.name;
      EXPECT_FALSE(res.send_length) << c.name;
      EXPECT_EQ(Header(res, F::content_type), "<none>") << c.name;
      EXPECT_EQ(Header(res, F::last_modified), kMtimeText) << c.name;
    }
  }
}

TEST_F(StaticHandlerTest, ListingAnswersNotModified) {
  // A listing's Last-Modified is the folder's own time, which SetUp does not fix, so it is read
  // back and cut to whole seconds to match the resolution of an HTTP date.
  auto mtime = std::chrono::file_clock::to_sys(fs::last_write_time(root_ / "list"));
  Request req{http::verb::get, "/list/", 11};
  req.set(http::field::if_modified_since,
          FormatHttpDate(std::chrono::system_clock::to_time_t(
              std::chrono::time_point_cast<std::chrono::seconds>(mtime))));
  EXPECT_EQ(ServeStatic(OpenRoot(root_.string()), req).status, http::status::not_modified);
}

}  // namespace
}  // namespace tevra::web
