#include "os/content_types.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

namespace tevra::os {
namespace {

#ifdef _WIN32
// Registrations made the way an installer or `reg add` makes them, in
// HKEY_CLASSES_ROOT itself (Wine does not merge the user's own classes in).
class RegistryTypesTest : public ::testing::Test {
 protected:
  static int Reg(const std::string& args) {
    return std::system(("reg " + args + " >NUL 2>&1").c_str());
  }
  void SetUp() override {
    Cleanup();
    ASSERT_EQ(Reg(R"(add HKCR\.tevra-text /v "Content Type" /d "text/x-tevra" /f)"), 0);
    ASSERT_EQ(Reg(R"(add HKCR\.Tevra-Font /v "Content Type" /d "font/x-tevra; q=1" /f)"), 0);
    // A key without the value, and a value of the wrong kind, give nothing.
    ASSERT_EQ(Reg(R"(add HKCR\.tevra-none /v "PerceivedType" /d "text" /f)"), 0);
    ASSERT_EQ(Reg(R"(add HKCR\.tevra-dword /v "Content Type" /t REG_DWORD /d 7 /f)"), 0);
    ASSERT_EQ(Reg(R"(add HKCR\tevra-nodot /v "Content Type" /d "text/x-nodot" /f)"), 0);
  }
  void TearDown() override { Cleanup(); }
  static void Cleanup() {
    for (const char* key :
         {".tevra-text", ".Tevra-Font", ".tevra-none", ".tevra-dword", "tevra-nodot"}) {
      Reg(std::string(R"(delete HKCR\)") + key + " /f");
    }
  }
};

TEST_F(RegistryTypesTest, ExtensionKeysWithAStringContentType) {
  std::map<std::string, std::string> found;
  for (const auto& [ext, type] : RegisteredContentTypes()) found[ext] = type;
  auto type_of = [&](const char* ext) {
    auto it = found.find(ext);
    return it == found.end() ? std::string("<none>") : it->second;
  };
  EXPECT_EQ(type_of(".tevra-text"), "text/x-tevra");
  EXPECT_EQ(type_of(".Tevra-Font"), "font/x-tevra; q=1");
  EXPECT_EQ(found.count(".tevra-none"), 0u);
  EXPECT_EQ(found.count(".tevra-dword"), 0u);
  EXPECT_EQ(found.count("tevra-nodot"), 0u);
  for (const auto& [ext, type] : found) {
    EXPECT_EQ(ext[0], '.') << ext;
    EXPECT_FALSE(type.empty()) << ext;
  }
}
#else
TEST(RegisteredContentTypes, NoneOnPosix) {
  GTEST_SKIP() << "the registry's content types exist on Windows only; POSIX registrations "
                  "are files the MIME table reads itself";
}
#endif

}  // namespace
}  // namespace tevra::os
