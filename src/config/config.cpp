#include "config/config.h"

namespace tevra::config {

std::string GetAPIURL(const Config& config) {
  return config.APIURL.empty() ? kDefaultAPIURL : config.APIURL;
}

}  // namespace tevra::config
