// The settings file reader: the input is the file's content.
//
// Properties: a file that does not load gives "error parsing config: ..."
// and an entirely empty record; a record that loads is written back in the
// tool's own form, which loads as the same record and encodes to the same
// text.
#include <fstream>

#include "base/text.h"
#include "config/config.h"
#include "fuzz_support.h"

namespace {

using tevra::config::Config;

void WriteFile(const std::string& path, std::string_view content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(content.data(), static_cast<std::streamsize>(content.size()));
}

bool Same(const Config& a, const Config& b) {
  return a.APIToken == b.APIToken && a.Username == b.Username && a.APIURL == b.APIURL &&
         a.DefaultWebsiteName == b.DefaultWebsiteName;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = tevra::fuzz::ScratchDir() + "/config";
  WriteFile(path, tevra::fuzz::AsText(data, size));

  tevra::Result<Config> loaded = tevra::config::Load(path);
  if (!loaded.ok()) {
    FUZZ_CHECK(tevra::StartsWith(loaded.status().message(), "error parsing config: "));
    return 0;
  }
  std::string encoded = tevra::config::EncodeConfig(*loaded);
  WriteFile(path, encoded);
  tevra::Result<Config> again = tevra::config::Load(path);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(Same(*again, *loaded));
  FUZZ_CHECK(tevra::config::EncodeConfig(*again) == encoded);
  return 0;
}
