#include "config/yaml_document.h"

#include <yaml.h>

#include <cstdio>
#include <cstring>
#include <map>

namespace tevra::config {
namespace {

constexpr char kNullTag[] = "tag:yaml.org,2002:null";

std::string Position(const yaml_mark_t& mark) {
  return "line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1);
}

// One libyaml parser over a text, handing out its events one at a time.
// Owns the parser and the current event; both are released on every path.
class EventReader {
 public:
  explicit EventReader(std::string_view text) {
    ready_ = yaml_parser_initialize(&parser_) != 0;
    if (ready_) {
      yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                   text.size());
    }
  }
  ~EventReader() {
    yaml_event_delete(&event_);
    if (ready_) yaml_parser_delete(&parser_);
  }
  EventReader(const EventReader&) = delete;
  EventReader& operator=(const EventReader&) = delete;

  // Replaces the current event by the next one.
  Status Next() {
    yaml_event_delete(&event_);
    if (!ready_) return Status::Error("out of memory");
    if (yaml_parser_parse(&parser_, &event_) == 0) return ParserError();
    return Status::OK();
  }

  const yaml_event_t& event() const { return event_; }

 private:
  Status ParserError() const {
    const char* problem = parser_.problem ? parser_.problem : "unknown error";
    switch (parser_.error) {
      case YAML_MEMORY_ERROR:
        return Status::Error("out of memory");
      case YAML_READER_ERROR: {
        std::string message = "byte " + std::to_string(parser_.problem_offset) + ": " + problem;
        if (parser_.problem_value != -1) {
          char value[16];
          std::snprintf(value, sizeof value, " (#x%02X)",
                        static_cast<unsigned>(parser_.problem_value));
          message += value;
        }
        return Status::Error(message);
      }
      default: {
        std::string message = Position(parser_.problem_mark) + ": " + problem;
        if (parser_.context) {
          message +=
              std::string(" (") + parser_.context + " at " + Position(parser_.context_mark) + ")";
        }
        return Status::Error(message);
      }
    }
  }

  bool ready_ = false;
  yaml_parser_t parser_{};
  yaml_event_t event_{};
};

bool IsNullWord(std::string_view s) {
  return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

// Reads one node starting at the reader's current event, leaving the reader
// on the node's last event. Collections are walked without recursion (their
// depth is the file's to choose) and only summarised; anchors met on the way
// are recorded so that later aliases resolve to the right kind.
class NodeReader {
 public:
  explicit NodeReader(EventReader* events) : events_(events) {}

  Status Read(YAMLItem* out) {
    const yaml_event_t& e = events_->event();
    out->line = static_cast<int>(e.start_mark.line) + 1;
    out->text.clear();
    switch (e.type) {
      case YAML_ALIAS_EVENT:
        return Resolve(e, out);
      case YAML_SCALAR_EVENT:
        *out = Scalar(e);
        return Anchor(e.data.scalar.anchor, e, *out);
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT:
        out->kind = e.type == YAML_SEQUENCE_START_EVENT ? YAMLItem::Kind::kSequence
                                                        : YAMLItem::Kind::kMapping;
        return Collection(*out);
      default:
        return Status::Error(Position(e.start_mark) + ": expected a node");
    }
  }

  // Reads the entries of the mapping whose start event is current, up to
  // and including its end event.
  Status ReadEntries(std::vector<std::pair<YAMLItem, YAMLItem>>* entries) {
    const yaml_event_t& start = events_->event();
    YAMLItem self{YAMLItem::Kind::kMapping, "", static_cast<int>(start.start_mark.line) + 1};
    Status s = Anchor(start.data.mapping_start.anchor, start, self);
    enclosing_ = 1;
    for (; s.ok();) {
      if (s = events_->Next(); !s.ok()) break;
      if (events_->event().type == YAML_MAPPING_END_EVENT) break;
      std::pair<YAMLItem, YAMLItem> entry;
      if (s = Read(&entry.first); !s.ok()) break;
      if (s = events_->Next(); !s.ok()) break;
      if (s = Read(&entry.second); !s.ok()) break;
      entries->push_back(std::move(entry));
    }
    return s;
  }

 private:
  static YAMLItem Scalar(const yaml_event_t& e) {
    YAMLItem item;
    item.line = static_cast<int>(e.start_mark.line) + 1;
    item.text.assign(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
    const char* tag = reinterpret_cast<const char*>(e.data.scalar.tag);
    bool null = tag ? std::strcmp(tag, kNullTag) == 0 : false;
    if (e.data.scalar.plain_implicit && IsNullWord(item.text)) null = true;
    item.kind = null ? YAMLItem::Kind::kNull : YAMLItem::Kind::kScalar;
    return item;
  }

  Status Anchor(const yaml_char_t* anchor, const yaml_event_t& e, const YAMLItem& item) {
    if (anchor == nullptr) return Status::OK();
    std::string name = reinterpret_cast<const char*>(anchor);
    if (!anchors_.emplace(name, item).second) {
      return Status::Error(Position(e.start_mark) + ": found duplicate anchor \"" + name + "\"");
    }
    return Status::OK();
  }

  Status Resolve(const yaml_event_t& e, YAMLItem* out) const {
    std::string name = reinterpret_cast<const char*>(e.data.alias.anchor);
    auto it = anchors_.find(name);
    if (it == anchors_.end()) {
      return Status::Error(Position(e.start_mark) + ": found undefined alias \"" + name + "\"");
    }
    int line = static_cast<int>(e.start_mark.line) + 1;
    *out = it->second;
    out->line = line;
    return Status::OK();
  }

  // Skips the contents of the collection whose start event is current,
  // recording anchors and checking aliases inside it.
  Status Collection(const YAMLItem& self) {
    const yaml_event_t& start = events_->event();
    const yaml_char_t* anchor = start.type == YAML_SEQUENCE_START_EVENT
                                    ? start.data.sequence_start.anchor
                                    : start.data.mapping_start.anchor;
    Status s = Anchor(anchor, start, self);
    for (int depth = 1; s.ok() && depth > 0;) {
      if (s = events_->Next(); !s.ok()) break;
      const yaml_event_t& e = events_->event();
      YAMLItem inner;
      switch (e.type) {
        case YAML_SEQUENCE_START_EVENT:
        case YAML_MAPPING_START_EVENT: {
          // Stopping here also stops libyaml from scanning deeper.
          if (enclosing_ + ++depth > kMaxYAMLDepth) {
            s = Status::Error(Position(e.start_mark) + ": collections nested deeper than " +
                              std::to_string(kMaxYAMLDepth) + " levels");
            break;
          }
          bool seq = e.type == YAML_SEQUENCE_START_EVENT;
          inner.kind = seq ? YAMLItem::Kind::kSequence : YAMLItem::Kind::kMapping;
          inner.line = static_cast<int>(e.start_mark.line) + 1;
          s = Anchor(seq ? e.data.sequence_start.anchor : e.data.mapping_start.anchor, e, inner);
          break;
        }
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT:
          --depth;
          break;
        case YAML_SCALAR_EVENT:
        case YAML_ALIAS_EVENT:
          s = Read(&inner);
          break;
        default:
          break;
      }
    }
    return s;
  }

  EventReader* events_;
  std::map<std::string, YAMLItem> anchors_;
  // Collections open around the node being read: the root mapping's
  // entries sit inside one.
  int enclosing_ = 0;
};

}  // namespace

Status ReadTopLevelYAML(std::string_view text, YAMLTopLevel* out) {
  *out = YAMLTopLevel{};
  EventReader events(text);
  // Stream start, then the first document's start or the stream's end.
  Status s = events.Next();
  if (s.ok()) s = events.Next();
  if (!s.ok()) return s;
  if (events.event().type == YAML_STREAM_END_EVENT) return Status::OK();

  YAMLTopLevel doc;
  NodeReader nodes(&events);
  if (s = events.Next(); !s.ok()) return s;
  if (events.event().type == YAML_MAPPING_START_EVENT) {
    doc.root.kind = YAMLItem::Kind::kMapping;
    doc.root.line = static_cast<int>(events.event().start_mark.line) + 1;
    s = nodes.ReadEntries(&doc.entries);
  } else {
    s = nodes.Read(&doc.root);
  }
  // Reading the document's end finds faults right after the node, such as
  // a second node at the top.
  if (s.ok()) s = events.Next();
  if (!s.ok()) return s;
  *out = std::move(doc);
  return Status::OK();
}

}  // namespace tevra::config
