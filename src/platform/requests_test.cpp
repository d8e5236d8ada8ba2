#include "platform/requests.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "base/test_support.h"
#include "http/test_support.h"
#include "os/names.h"

namespace tevra::platform {
namespace {

using http::testing::HeaderOf;
using http::testing::StandIn;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using tevra::testing::TempDir;

// Writes content at rel under the temporary folder and returns the FileInfo an upload takes: the
// absolute path that is read, rel as the name sent in the part's filename, and type as its
// Content-Type.
files::FileInfo WriteFile(const TempDir& dir, const std::string& rel, const std::string& content,
                          const std::string& type) {
  dir.Write(rel, content);
  return files::FileInfo{dir.Join(rel), rel, type};
}

TEST(MultipartTest, FramesEveryPartToTheByte) {
  TempDir dir;
  std::vector<files::FileInfo> files = {
      WriteFile(dir, "css/main.css", "body{}\r\n", "text/css"),
      WriteFile(dir, "my photo.jpg", std::string("\xff\xd8\0\x01", 4), "image/jpeg"),
  };
  // The website's name comes first as the website[name] field, then one files[] part per file in
  // the vector's order; file bytes, including the CRLF and the NUL, are copied unchanged between
  // the part's blank line and the CRLF before the next delimiter.
  Result<MultipartBody> body = buildMultipartBody("Blog", files);
  ASSERT_TRUE(body.ok()) << body.status().message();
  std::smatch m;
  // regex_match must cover the whole value, so the boundary is exactly 60 lower-case hex digits
  // with nothing after it; group 1 is reused to build the expected body.
  ASSERT_TRUE(std::regex_match(body->content_type, m,
                               std::regex("multipart/form-data; boundary=([0-9a-f]{60})")));
  std::string b = m[1];
  // Each delimiter is "--" plus the boundary, the last one ends with a further "--" and a CRLF,
  // and the plain field part has no Content-Type line.
  std::string expected = "--" + b +
                         "\r\n"
                         "Content-Disposition: form-data; name=\"website[name]\"\r\n"
                         "\r\n"
                         "Blog\r\n--" +
                         b +
                         "\r\n"
                         "Content-Disposition: form-data; name=\"files[]\"; "
                         "filename=\"css/main.css\"\r\n"
                         "Content-Type: text/css\r\n"
                         "\r\n"
                         "body{}\r\n\r\n--" +
                         b +
                         "\r\n"
                         "Content-Disposition: form-data; name=\"files[]\"; "
                         "filename=\"my photo.jpg\"\r\n"
                         "Content-Type: image/jpeg\r\n"
                         "\r\n" +
                         std::string("\xff\xd8\0\x01", 4) + "\r\n--" + b + "--\r\n";
  EXPECT_EQ(body->bytes, expected);

  // A second build from the same input must pick a new boundary, so the two content types differ.
  Result<MultipartBody> again = buildMultipartBody("Blog", files);
  ASSERT_TRUE(again.ok());
  EXPECT_NE(again->content_type, body->content_type) << "boundaries must be fresh";
}

TEST(MultipartTest, AnUnreadableFileStopsTheBuild) {
  TempDir dir;
  std::vector<files::FileInfo> files = {WriteFile(dir, "a.html", "a", "text/html")};
  // This file was never written, so opening it fails and the whole build fails even though the
  // first file is readable.
  files.push_back({dir.path() + "/gone.css", "gone.css", "text/css"});
  Result<MultipartBody> body = buildMultipartBody("x", files);
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.status().message(),
            "open " + os::ShownPath(dir.path() + "/gone.css") + ": no such file or directory");
  // A directory opens but cannot be read, so its error names the read step; paths appear in
  // messages as os::ShownPath renders them.
  std::filesystem::create_directory(dir.path() + "/dir.html");
  body = buildMultipartBody("x", {{dir.path() + "/dir.html", "dir.html", "text/html"}});
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.status().message(),
            "read " + os::ShownPath(dir.path() + "/dir.html") + ": is a directory");
}

// A name that could end the filename parameter or the part's headers is
// refused, before any file is read; every other name is framed as it is.
TEST(MultipartTest, NamesThatWouldRewriteTheFramingAreRefused) {
  // Tabs, backslashes, apostrophes, escape and delete bytes and UTF-8 text are all sendable here;
  // a double quote, CR, LF or an embedded NUL refuses the name, and the NUL case needs the
  // explicit length 8 to keep the bytes after it.
  struct Case {
    std::string name;
    bool sendable;
  } cases[] = {
      {"index.html", true},
      {"Caf\xC3\xA9 #1;\ttab\\x'.html", true},
      {"esc\x1B[2J\x7F\xC2\x9B.css", true},
      {"inj\"; name=\"website[name]\r\n\r\nEVIL\r\n--x.html", false},
      {"q\".css", false},
      {"cr\r.css", false},
      {"lf\n.css", false},
      {std::string("nul\0.css", 8), false},
  };
  TempDir dir;
  for (const auto& c : cases) {
    // CanSendFileName is checked to give the same verdict the build applies.
    EXPECT_EQ(CanSendFileName(c.name), c.sendable) << c.name;
    // The second file never exists, so the message shows which check stopped the build: the open
    // error for a sendable name, the name error for a refused one.
    Result<MultipartBody> body =
        buildMultipartBody("x", {WriteFile(dir, "a.html", "a", "text/html"),
                                 {dir.path() + "/absent.css", c.name, "text/css"}});
    ASSERT_FALSE(body.ok());
    const std::string read_error =
        "open " + os::ShownPath(dir.path() + "/absent.css") + ": no such file or directory";
    EXPECT_EQ(body.status().message(),
              c.sendable ? read_error : "the name of " + c.name + " cannot be sent")
        << c.name;
  }
}

TEST(RequestsTest, SiteBaseDropsTheFirstApiPrefix) {
  EXPECT_EQ(SiteBase("https://x.dev/api/v1"), "https://x.dev");
  EXPECT_EQ(SiteBase("https://x.dev/api/v1/"), "https://x.dev/");
  EXPECT_EQ(SiteBase("http://h/p/api/v1/api/v1"), "http://h/p/api/v1");
  EXPECT_EQ(SiteBase("http://h/other"), "http://h/other");
}

TEST(RequestsTest, AuthenticateReadsTokenOrError) {
  Client client;
  StandIn standin(
      {{"POST /ok/auth/login", {{"status", 200}, {"json", {{"token", "t1"}, {"username", "ann"}}}}},
       {"POST /notoken/auth/login", {{"status", 200}, {"body", "{} "}}},
       {"POST /refused/auth/login", {{"status", 401}, {"json", {{"error", "Bad <pw>"}}}}},
       {"POST /html/auth/login", {{"status", 500}, {"body", "<html>oops</html>"}}},
       {"POST /emptyerror/auth/login", {{"status", 403}, {"json", {{"error", ""}}}}},
       {"POST /trailing/auth/login", {{"status", 200}, {"body", "{\"token\":\"t\"} {}"}}}});
  Result<LoginResult> ok = authenticate({client, standin.origin() + "/ok", ""}, "a@b.c", "p&<>\"w");
  ASSERT_TRUE(ok.ok()) << ok.status().message();
  EXPECT_EQ(ok->token, "t1");
  EXPECT_EQ(ok->username, "ann");
  auto sent = standin.Requests().at(0);
  EXPECT_EQ(sent["body"], R"({"email":"a@b.c","password":"p\u0026\u003c\u003e\"w"})");
  EXPECT_EQ(HeaderOf(sent, "Content-Type"), "application/json");
  EXPECT_EQ(HeaderOf(sent, "Accept"), "application/json");
  EXPECT_EQ(HeaderOf(sent, "Authorization"), "");

  // A 200 without a token still succeeds, with an empty token.
  Result<LoginResult> no_token = authenticate({client, standin.origin() + "/notoken", ""}, "", "");
  ASSERT_TRUE(no_token.ok());
  EXPECT_EQ(no_token->token, "");

  // A non-empty "error" string becomes the message; an HTML body or an empty error falls back to
  // "Authentication failed".
  struct Case {
    const char* prefix;
    const char* message;
  } failures[] = {{"/refused", "Bad <pw>"},
                  {"/html", "Authentication failed"},
                  {"/emptyerror", "Authentication failed"}};
  for (const auto& c : failures) {
    Result<LoginResult> r = authenticate({client, standin.origin() + c.prefix, ""}, "e", "p");
    ASSERT_FALSE(r.ok()) << c.prefix;
    EXPECT_EQ(r.status().message(), c.message);
  }
  // The body must decode whole: a 200 with something after the object has
  // no token.
  Result<LoginResult> trailing =
      authenticate({client, standin.origin() + "/trailing", ""}, "e", "p");
  ASSERT_TRUE(trailing.ok());
  EXPECT_EQ(trailing->token, "");

  // An invalid percent escape in the base fails while the request is formed, with a "parse"
  // message.
  Result<LoginResult> formation = authenticate({client, "http://h/%zz", ""}, "e", "p");
  ASSERT_FALSE(formation.ok());
  EXPECT_THAT(formation.status().message(), MatchesRegex("parse \".*\": invalid URL escape.*"));
  // A connection failure reads "connection error:" followed by the method and the full login URL
  // in quotes.
  Result<LoginResult> refused = authenticate({client, "http://127.0.0.1:1/api/v1", ""}, "e", "p");
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.status().message(),
              HasSubstr("connection error: Post \"http://127.0.0.1:1/api/v1/auth/login\": "));
}

TEST(RequestsTest, FindWebsiteTellsRecordNoRecordAndNotFound) {
  Client client;
  StandIn standin(
      {{"GET /api/v1/websites/rec", {{"status", 200}, {"body", "{\"path\":\"p\"} junk"}}},
       {"GET /api/v1/websites/empty", {{"status", 200}, {"body", "{}"}}},
       {"GET /api/v1/websites/null", {{"status", 200}, {"body", "null"}}},
       {"GET /api/v1/websites/array", {{"status", 200}, {"body", "[{}]"}}},
       {"GET /api/v1/websites/html", {{"status", 200}, {"body", "<html>"}}},
       {"GET /api/v1/websites/", {{"status", 200}, {"body", "{}"}}}});
  // Unlike login, trailing text after the object does not matter here: the first JSON object is
  // kept as the record.
  auto rec = findWebsite({client, standin.base(), "tok"}, "rec");
  ASSERT_TRUE(rec.ok() && rec->has_value());
  EXPECT_EQ((**rec)["path"], "p");
  auto empty = findWebsite({client, standin.base(), "tok"}, "empty");
  ASSERT_TRUE(empty.ok() && empty->has_value());
  EXPECT_TRUE((**empty).empty());
  // A 200 whose body is null, an array or not JSON is ok but holds no record.
  for (const char* slug : {"null", "array", "html"}) {
    auto r = findWebsite({client, standin.base(), "tok"}, slug);
    ASSERT_TRUE(r.ok()) << slug;
    EXPECT_FALSE(r->has_value()) << slug;
  }
  // The empty slug asks for "/websites/" with nothing after the slash.
  EXPECT_TRUE(findWebsite({client, standin.base(), "tok"}, "")->has_value());
  for (const auto& base :
       {standin.base(), std::string("http://h/%zz"), std::string("http://127.0.0.1:1")}) {
    auto missing = findWebsite({client, base, "tok"}, "missing");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.status().message(), "not found");
  }
  // requests[0] is the "rec" lookup, which carries the token as a Bearer header and asks for JSON.
  auto requests = standin.Requests();
  EXPECT_EQ(HeaderOf(requests[0], "Authorization"), "Bearer tok");
  EXPECT_EQ(HeaderOf(requests[0], "Accept"), "application/json");
}

// Unlike findWebsite, the lookup tells "no such website" (404 only) from
// "could not ask", and says why.
TEST(RequestsTest, LookUpWebsiteTellsNotFoundFromFailures) {
  Client client;
  StandIn standin(
      {{"GET /api/v1/websites/rec", {{"status", 200}, {"body", "{\"path\":\"p\"} junk"}}},
       {"GET /api/v1/websites/gone", {{"status", 404}, {"json", {{"error", "no such site"}}}}},
       {"GET /api/v1/websites/refused", {{"status", 401}, {"json", {{"error", "invalid token"}}}}},
       {"GET /api/v1/websites/broken", {{"status", 500}, {"body", "<html>oops</html>"}}},
       {"GET /api/v1/websites/blank", {{"status", 503}, {"json", {{"error", ""}}}}},
       {"GET /api/v1/websites/odd", {{"status", 403}, {"json", {{"error", 7}}}}},
       {"GET /api/v1/websites/null", {{"status", 200}, {"body", "null"}}}});
  auto rec = LookUpWebsite({client, standin.base(), "tok"}, "rec");
  ASSERT_TRUE(rec.ok()) << rec.status().message();
  EXPECT_EQ((*rec)["path"], "p");

  // not_found tells whether IsNotFound is expected, which holds for the 404 case alone; message is
  // matched whole when it starts with "HTTP", otherwise as a prefix.
  struct Case {
    std::string base, slug;
    bool not_found;
    std::string message;  // a prefix of the error's message
  } cases[] = {
      {standin.base(), "gone", true, "HTTP 404: no such site"},
      {standin.base(), "refused", false, "HTTP 401: invalid token"},
      {standin.base(), "broken", false, "HTTP 500"},
      {standin.base(), "blank", false, "HTTP 503"},
      {standin.base(), "odd", false, "HTTP 403"},
      {standin.base(), "null", false, "HTTP 200: the answer holds no website record"},
      {"http://127.0.0.1:1", "x", false, "Get \"http://127.0.0.1:1/websites/x\": "},
      {"http://h/%zz", "x", false, "parse "},
  };
  for (const auto& c : cases) {
    auto r = LookUpWebsite({client, c.base, "tok"}, c.slug);
    ASSERT_FALSE(r.ok()) << c.slug;
    EXPECT_EQ(r.status().IsNotFound(), c.not_found) << c.slug;
    if (c.message.starts_with("HTTP")) {
      EXPECT_EQ(r.status().message(), c.message) << c.slug;
    } else {
      EXPECT_THAT(r.status().message(), ::testing::StartsWith(c.message)) << c.slug;
    }
  }
}

TEST(RequestsTest, UploadOutcomes) {
  Client client;
  TempDir dir;
  std::vector<files::FileInfo> files = {WriteFile(dir, "index.html", "<p>", "text/html")};
  // A create posts to "<base>/websites"; an update puts to "<base>/websites/<slug>" with the slug
  // escaped, so "my site" arrives as my%20site.
  json routes = {
      {"POST /created/websites",
       {{"status", 201}, {"json", {{"website", {{"name", "Blog"}, {"url", "/blog"}}}}}}},
      {"POST /bare/websites", {{"status", 201}, {"body", "not json"}}},
      {"PUT /updated/websites/my%20site",
       {{"status", 200}, {"json", {{"website", {{"name", "B"}}}}}}},
  };
  // The errors member is written into the message: an array as its items in brackets with blanks
  // between, an object as "map[key:value]", 1000000 as "1e+06", and an absent member as "<nil>".
  struct Failure {
    int status;
    json errors;  // null: no "errors" member
    const char* message;
  } failures[] = {
      {422, json::array({"Name", "taken"}), "[Name taken]"},
      {422,
       {{"name", json::array({"has already been taken"})}},
       "map[name:[has already been taken]]"},
      {422, 1000000, "1e+06"},
      {422, nullptr, "<nil>"},
      {200, nullptr, "<nil>"},  // a create answered 200 is refused too
  };
  for (size_t i = 0; i < std::size(failures); ++i) {
    json answer =
        failures[i].errors.is_null() ? json::object() : json{{"errors", failures[i].errors}};
    routes["POST /fail" + std::to_string(i) + "/websites"] = {{"status", failures[i].status},
                                                              {"json", answer}};
  }
  StandIn standin(routes);

  std::ostringstream out;
  ASSERT_TRUE(
      createWebsite({client, standin.origin() + "/created", "tok"}, "Blog", files, out).ok());
  // The printed URL is the base followed by the record's "url": "<origin>/created" plus "/blog".
  EXPECT_EQ(out.str(), "\n✓ Website deployed successfully!\n  Name: Blog\n  URL: " +
                           standin.origin() + "/created/blog\n");
  auto sent = standin.Requests().at(0);
  EXPECT_EQ(HeaderOf(sent, "Authorization"), "Bearer tok");
  EXPECT_EQ(HeaderOf(sent, "Accept"), "application/json");
  // Checked by hand: GoogleTest's regular expressions on Windows have no
  // character classes or counts.
  const std::string type = HeaderOf(sent, "Content-Type"), form = "multipart/form-data; boundary=";
  ASSERT_EQ(type.substr(0, form.size()), form);
  EXPECT_EQ(type.size(), form.size() + 60) << type;
  EXPECT_EQ(type.find_first_not_of("0123456789abcdef", form.size()), std::string::npos) << type;
  // Content-Length must equal the recorded body's size, so the body is sent with its length
  // declared.
  EXPECT_EQ(HeaderOf(sent, "Content-Length"),
            std::to_string(sent["body"].get<std::string>().size()));

  out.str("");
  ASSERT_TRUE(createWebsite({client, standin.origin() + "/bare", "tok"}, "Blog", files, out).ok());
  // A 201 whose body is not JSON still succeeds; the name prints empty and the URL is the base
  // alone.
  EXPECT_EQ(out.str(),
            "\n✓ Website deployed successfully!\n  Name: \n  URL: " + standin.origin() + "/bare\n");

  out.str("");
  // The callback's third argument marks the end of the upload; summing it shows the end is
  // reported exactly once.
  int progress_done = 0;
  Status updated =
      updateWebsite({client, standin.origin() + "/updated", "tok"}, "my site", "Blog", files, out,
                    [&](int64_t, int64_t, bool done) { progress_done += done; });
  ASSERT_TRUE(updated.ok()) << updated.message();
  EXPECT_EQ(out.str(), "\n✓ Website updated successfully!\n  Name: B\n  URL: " + standin.origin() +
                           "/updated\n");
  EXPECT_EQ(progress_done, 1);

  for (size_t i = 0; i < std::size(failures); ++i) {
    out.str("");
    Status s = createWebsite({client, standin.origin() + "/fail" + std::to_string(i), "t"}, "n",
                             files, out);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.message(), failures[i].message);
    // A refused create prints nothing to out.
    EXPECT_EQ(out.str(), "");
  }
  // An update answered 201 is refused.
  Status update_201 =
      updateWebsite({client, standin.origin() + "/created", "t"}, "x", "n", files, out);
  EXPECT_FALSE(update_201.ok());
}

TEST(RequestsTest, InlineRequestsEscapeInsertedNames) {
  Client client;
  StandIn standin({{"DELETE *", {{"status", 200}}},
                   {"DELETE /api/v1/websites/p/files/fail.css", {{"status", 204}}},
                   {"POST *", {{"status", 201}}},
                   {"POST /api/v1/websites/s/tables/bad_config/data/url", {{"status", 500}}}});
  const std::string base = standin.base();
  EXPECT_TRUE(DeleteWebsiteFile({client, base, "t"}, "p", "my photo.jpg").ok());
  EXPECT_TRUE(DeleteWebsiteFile({client, base, "t"}, "p", "h#x.css").ok());
  EXPECT_TRUE(DeleteWebsiteFile({client, base, "t"}, "p", "css/100%/é?.css").ok());
  // fail.css has its own route answering 204, and the delete reports failure, so 204 is not taken
  // as success here.
  EXPECT_FALSE(DeleteWebsiteFile({client, base, "t"}, "p", "fail.css").ok());
  EXPECT_TRUE(SetTableValue({client, base, "t"}, "s", "a b#_config", "url", "v<&>").ok());
  EXPECT_FALSE(SetTableValue({client, base, "t"}, "s", "bad_config", "url", "v").ok());
  // The unreachable call records nothing, leaving six requests: four deletes, then two table
  // writes, which puts "a b#_config" at index 4.
  EXPECT_FALSE(DeleteWebsiteFile({client, "http://127.0.0.1:1", "t"}, "p", "x").ok());

  auto requests = standin.Requests();
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[0]["path"], "/api/v1/websites/p/files/my%20photo.jpg");
  EXPECT_EQ(requests[1]["path"], "/api/v1/websites/p/files/h%23x.css");
  // Slashes stay separators while %, é and ? are escaped, so "css/100%/é?.css" becomes
  // css/100%25/%C3%A9%3F.css.
  EXPECT_EQ(requests[2]["path"], "/api/v1/websites/p/files/css/100%25/%C3%A9%3F.css");
  EXPECT_EQ(HeaderOf(requests[0], "Authorization"), "Bearer t");
  // Deletes send neither Accept nor Content-Type; the table write sends a JSON body with
  // Content-Type but still no Accept.
  EXPECT_EQ(HeaderOf(requests[0], "Accept"), "");
  EXPECT_EQ(HeaderOf(requests[0], "Content-Type"), "");
  EXPECT_EQ(requests[4]["path"], "/api/v1/websites/s/tables/a%20b%23_config/data/url");
  EXPECT_EQ(requests[4]["body"], R"({"value":"v\u003c\u0026\u003e"})");
  EXPECT_EQ(HeaderOf(requests[4], "Content-Type"), "application/json");
  EXPECT_EQ(HeaderOf(requests[4], "Accept"), "");
}

// Every request goes through the Api's own client, so the client's seams
// (here a name resolution and a user agent) reach the platform requests,
// and a command's requests share that client.
TEST(RequestsTest, RequestsGoThroughTheApisClient) {
  StandIn standin({{"GET /api/v1/websites", {{"status", 200}, {"body", "[]"}}},
                   {"GET /api/v1/websites/blog", {{"status", 200}, {"body", "{}"}}}});
  const std::string host = "platform.test";
  Client client(
      http::ClientOptions{.user_agent = "probe/1",
                          .resolve = {host + ":" + std::to_string(standin.port()) + ":127.0.0.1"}});
  const Api api{client, "http://" + host + ":" + std::to_string(standin.port()) + "/api/v1", "t"};
  Result<Response> list = ListWebsites(api);
  ASSERT_TRUE(list.ok()) << list.status().message();
  EXPECT_EQ(list->status, 200);
  Result<std::optional<json>> found = findWebsite(api, "blog");
  ASSERT_TRUE(found.ok() && found->has_value());

  std::vector<json> requests = standin.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // Both the list and the lookup went through the one client, so each carries its user agent.
  for (const json& r : requests) {
    EXPECT_EQ(HeaderOf(r, "User-Agent"), "probe/1");
    EXPECT_EQ(HeaderOf(r, "Host"), host + ":" + std::to_string(standin.port()));
  }
}

}  // namespace
}  // namespace tevra::platform
