/*
 * Checks the MIME layer and the path helpers built on it. It covers the fifteen publishable
 * extensions against the live process table in both letter cases and through ContentTypeForPath,
 * the fallbacks for unknown names, and how Extension splits paths. A fixture writes temporary
 * globs2 and mime.types files to check how BuildTable layers its sources.
 */
#include "files/mime_types.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/test_support.h"
#include "files/scanner.h"

namespace tevra::files {
namespace {

// The fifteen publishable extensions end with these types whatever the
// machine registers.
TEST(MimeTypesTest, AllowedExtensionsOnThisMachine) {
  // ".js" is expected as the override value, "application/javascript", rather than the built-in
  // "text/javascript; charset=utf-8".
  const std::pair<const char*, const char*> want[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "application/javascript"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".eot", "application/vnd.ms-fontobject"},
  };
  for (const auto& [ext, type] : want) {
    SCOPED_TRACE(ext);
    EXPECT_EQ(LookupMimeType(ext).value_or("<none>"), type);
    std::string upper = ext;
    // An upper-cased copy such as ".WOFF2" checks that lookup ignores case.
    for (char& c : upper) c = static_cast<char>(toupper(c));
    EXPECT_EQ(LookupMimeType(upper).value_or("<none>"), type);
    // The "dir.d" folder puts a dot before the last slash, so this also checks that Extension
    // takes the file name's own suffix.
    EXPECT_EQ(ContentTypeForPath(std::string("/site/dir.d/File") + upper), type);
  }
  // ".mjs" is not among the publishable extensions, so it is checked on its own.
  EXPECT_EQ(LookupMimeType(".mjs").value_or("<none>"), "application/javascript");
}

TEST(MimeTypesTest, UnknownExtensionFallsBack) {
  EXPECT_FALSE(LookupMimeType(".no-such-ext").has_value());
  // An empty extension, as Extension gives for a name without a dot, finds nothing.
  EXPECT_FALSE(LookupMimeType("").has_value());
  EXPECT_EQ(ContentTypeForPath("a/file.no-such-ext"), "application/octet-stream");
  EXPECT_EQ(ContentTypeForPath("Makefile"), "application/octet-stream");
  // The only dot lies in a folder name, so Extension returns "" and the fallback applies.
  EXPECT_EQ(ContentTypeForPath("dir.html/README"), "application/octet-stream");
}

TEST(MimeTypesTest, ExtensionIsSuffixFromLastDotOfBaseName) {
  EXPECT_EQ(Extension("a/b/index.html"), ".html");
  // Only the last dot counts, so "archive.tar.gz" gives ".gz", and "page." gives just ".".
  EXPECT_EQ(Extension("archive.tar.gz"), ".gz");
  EXPECT_EQ(Extension(".json"), ".json");
  EXPECT_EQ(Extension("page."), ".");
  EXPECT_EQ(Extension("dir.d/file"), "");
  EXPECT_EQ(Extension("noext"), "");
}

class MimeSourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path();
    // The lines give ".first" two weights, use a bracket pattern, add flags to a mixed-case
    // pattern, and map ".jpg" to image/png for mime.types to replace.
    std::ofstream(dir_ + "/globs2") << "# comment\n"
                                       "80:text/x-first:*.first\n"
                                       "50:text/x-second:*.first\n"
                                       "50:application/x-pattern:*.[ab]x\n"
                                       "50:application/x-glob:*.Glob:cs\n"
                                       "50:image/png:*.jpg\n";
    // Tabs, a trailing comment, and entries for js, mjs, eot and ico exercise parsing and give the
    // overrides something to replace.
    std::ofstream(dir_ + "/mime.types") << "# type  exts\n"
                                           "text/html\t\thtml htm shtml\n"
                                           "text/plain   txt\n"
                                           "text/css css # trailing comment\n"
                                           "text/javascript js mjs\n"
                                           "application/x-eot eot\n"
                                           "image/jpeg jpg\n"
                                           "image/vnd.microsoft.icon ico\n";
  }
  tevra::testing::TempDir tmp_;
  std::optional<std::string> Lookup(const char* ext) {
    return LookupMimeTypeWithSources(ext, {dir_ + "/globs2"}, {dir_ + "/mime.types"});
  }
  std::string dir_;
};

TEST_F(MimeSourcesTest, SystemRegistrationsLayeredBetweenBuiltInsAndOverrides) {
  // Globs: the first (highest weight) registration of an extension wins;
  // patterns other than "*.ext" are ignored.
  EXPECT_EQ(Lookup(".first").value_or(""), "text/x-first; charset=utf-8");
  // The flags ":cs" are cut off and ".Glob" is stored lower-cased. The value gets no charset
  // because it is not a text type.
  EXPECT_EQ(Lookup(".glob").value_or(""), "application/x-glob");
  // "*.[ab]x" is skipped for its wildcard, so neither ".ax" nor ".bx" gets a type.
  EXPECT_FALSE(Lookup(".ax").has_value());
  // mime.types after globs; text types gain a charset unless they name one.
  EXPECT_EQ(Lookup(".jpg").value_or(""), "image/jpeg");
  // ".shtml" comes only from mime.types, and its text/html value gains the charset.
  EXPECT_EQ(Lookup(".shtml").value_or(""), "text/html; charset=utf-8");
  EXPECT_EQ(Lookup(".txt").value_or(""), "text/plain; charset=utf-8");
  // The built-in ".css" is replaced by mime.types' "text/css", which WithCharset restores to the
  // same string.
  EXPECT_EQ(Lookup(".css").value_or(""), "text/css; charset=utf-8");
  // Our eight registrations override the system.
  EXPECT_EQ(Lookup(".js").value_or(""), "application/javascript");
  EXPECT_EQ(Lookup(".mjs").value_or(""), "application/javascript");
  // mime.types' "application/x-eot" is replaced by the override.
  EXPECT_EQ(Lookup(".eot").value_or(""), "application/vnd.ms-fontobject");
  EXPECT_EQ(Lookup(".ico").value_or(""), "image/x-icon");
  // Without any system source the built-ins remain.
  auto builtin = [](const char* ext) {
    return LookupMimeTypeWithSources(ext, {}, {}).value_or("<none>");
  };
  EXPECT_EQ(builtin(".html"), "text/html; charset=utf-8");
  EXPECT_EQ(builtin(".json"), "application/json");
  EXPECT_EQ(builtin(".gif"), "image/gif");
  // ".woff2" comes from the override layer, which applies even with no system sources.
  EXPECT_EQ(builtin(".woff2"), "font/woff2");
  EXPECT_EQ(builtin(".txt"), "<none>");
}

}  // namespace
}  // namespace tevra::files
