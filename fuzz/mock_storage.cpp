// The mock API's storage file: the input is the file's content, read at
// start-up and written back by a save.
//
// Properties: a file that does not load leaves the tables and secrets empty
// and is kept, unchanged, beside the storage file; what loads is saved so
// that it loads back to the same tables and secrets, and saving that again
// writes the same document (apart from its time stamp).
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "fuzz_support.h"
#include "mockapi/server_internal.h"

namespace {

using tevra::json;
using tevra::mockapi::Server;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The saved document without its time stamp.
json SavedDocument(const std::string& path) {
  std::optional<json> doc = tevra::DecodeJSON(ReadFile(path));
  FUZZ_CHECK(doc && doc->is_object() && doc->contains("saved_at"));
  doc->erase("saved_at");
  FUZZ_CHECK(doc->size() == 2 && (*doc)["tables"].is_object() && (*doc)["secrets"].is_object());
  return *doc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = tevra::fuzz::ScratchDir() + "/storage.json";
  const std::string corrupt = path + ".corrupt";
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  unlink(corrupt.c_str());

  Server::Impl first;
  first.options.storage_path = path;
  first.loadStorage();
  bool loaded = !first.undecodable;
  if (!loaded) FUZZ_CHECK(first.tables.empty() && first.secrets.empty());
  FUZZ_CHECK(first.saveStorage().ok());
  if (!loaded) FUZZ_CHECK(ReadFile(corrupt) == tevra::fuzz::AsText(data, size));
  json saved = SavedDocument(path);

  Server::Impl second;
  second.options.storage_path = path;
  second.loadStorage();
  FUZZ_CHECK(!second.undecodable);
  FUZZ_CHECK(second.tables == first.tables && second.secrets == first.secrets);
  FUZZ_CHECK(second.saveStorage().ok());
  FUZZ_CHECK(SavedDocument(path) == saved);
  return 0;
}
