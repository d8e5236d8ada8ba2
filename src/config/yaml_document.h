// Reading the top level of a YAML text with libyaml: the first document's
// node and, when it is a mapping, its entries. Nothing deeper is kept.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.h"

namespace tevra::config {

struct YAMLItem {
  enum class Kind { kNull, kScalar, kSequence, kMapping };
  Kind kind = Kind::kNull;
  // A scalar's value as written, escapes and folding applied; empty for
  // collections. A null keeps its spelling ("~", "null", "").
  std::string text;
  int line = 0;  // 1-based line where the node starts (or its alias)
};

struct YAMLTopLevel {
  // The first document's node; kNull with line 0 when the text holds no
  // document at all (empty, or only comments and directives).
  YAMLItem root;
  // The root mapping's keys and values in the order written, duplicates
  // included; empty unless root is a mapping.
  std::vector<std::pair<YAMLItem, YAMLItem>> entries;
};

// The deepest nesting of collections a document may have, the root
// counting as one level: parsing deeper nests costs the parser time that
// grows with the square of the depth.
inline constexpr int kMaxYAMLDepth = 64;

// Parses `text` up to the end of its first document; what follows that
// document is not read. The whole document must be well-formed YAML:
// any reader, scanner or parser error of libyaml, a %YAML directive of a
// version other than 1.1 or 1.2, an alias to an anchor not yet defined or an
// anchor defined twice, or collections nested deeper than kMaxYAMLDepth
// ("line L, column C: collections nested deeper than 64 levels") gives an
// error "line L, column C: <problem>" ("byte
// N: <problem>" for bytes that are not text). The encoding is UTF-8, or
// UTF-16 with a byte-order mark.
//
// A scalar is null when libyaml reports it as plain-implicit (untagged and
// unquoted, or tagged with the bare "!") and its text is empty, "~", "null",
// "Null" or "NULL", or when it is tagged !!null. Other tags play no part: a
// scalar is its text. An alias stands for the node it refers to.
Status ReadTopLevelYAML(std::string_view text, YAMLTopLevel* out);

}  // namespace tevra::config
