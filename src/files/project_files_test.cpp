#include "files/project_files.h"

#include <gtest/gtest.h>

#include "os/names.h"

namespace tevra::files {
namespace {

struct NameCase {
  const char* name;
  bool excluded_from_scan;
  bool secret;
};

// The scan's rule stays exact while the preview's covers variants and side
// files; a row where the two differ is the point of keeping them apart.
TEST(ProjectFilesTest, ScanAndPreviewRules) {
  const NameCase cases[] = {
      {".env", true, true},
      {".tevra", true, true},
      {".tevra_dev_storage.json", true, true},
      {".ENV", false, true},
      {".Tevra", false, true},
      {".tevra_dev_storage.json.corrupt", false, true},
      {".tevra_dev_storage.json.tmp-1234", false, true},
      {".TEVRA_DEV_STORAGE.JSON", false, true},
      {".env.local", false, true},
      {".env.production", false, true},
      {".ENV.Local", false, true},
      {".env.json", false, false},  // published by deploy, so served
      {".env.HTML", false, false},
      {"env", false, false},
      {".envrc", false, false},
      {"x.env", false, false},
      {".tevra2", false, false},
      {".tevra_dev_storage.jso", false, false},
      {"index.html", false, false},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(IsExcludedFromScan(c.name), c.excluded_from_scan) << c.name;
    EXPECT_EQ(IsSecretName(c.name), c.secret) << c.name;
  }
}

// Windows opens these names as the secret files themselves; POSIX keeps
// them apart byte for byte, so only the Windows build hides them.
TEST(ProjectFilesTest, SecretNamesAsWindowsOpensThem) {
  struct Case {
    const char* name;
    bool secret_on_posix;
    bool secret_on_windows;
  } cases[] = {
      {".env ", false, true},
      {".ENV  ", false, true},
      {".env.", true, true},  // a ".env.*" name on every system
      {".env::$DATA", false, true},
      {".Env:stream", false, true},
      {".tevra. .", false, true},
      {".tevra_dev_storage.json:x", true, true},  // its prefix is the storage file's
      {".env.local.", true, true},
      {".env.json.", true, false},  // opens .env.json, which is published
      {".env.json::$DATA", true, false},
      {"index.html:secret", false, false},
      {"env.", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSecretWindowsName(c.name), c.secret_on_windows) << '"' << c.name << '"';
    bool expected = os::kWindowsNames ? c.secret_on_windows : c.secret_on_posix;
    EXPECT_EQ(IsSecretName(c.name), expected) << '"' << c.name << '"';
  }
}

TEST(ProjectFilesTest, PublishableExtensions) {
  EXPECT_TRUE(HasPublishableExtension("a.html"));
  EXPECT_TRUE(HasPublishableExtension("A.WOFF2"));
  EXPECT_TRUE(HasPublishableExtension("x.tar.css"));
  EXPECT_FALSE(HasPublishableExtension("README"));
  EXPECT_FALSE(HasPublishableExtension("a.md"));
  EXPECT_FALSE(HasPublishableExtension("a.html.bak"));
  EXPECT_FALSE(HasPublishableExtension(".env"));
  EXPECT_FALSE(HasPublishableExtension("a."));
}

}  // namespace
}  // namespace tevra::files
