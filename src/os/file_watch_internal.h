// The walk-and-compare core of polling, shared by the polling watcher and by
// the notifying watcher for the folders the system would not let it watch.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "os/file_watch.h"

namespace tevra::os {

class TreePoll {
 public:
  TreePoll(std::string root, std::function<bool(std::string_view)> skip_folder);

  // Follows the folder `rel` (relative to the root, "" for the root) and
  // everything beneath it. Its files are recorded; with `created` they are
  // also reported there as created (a folder that appeared during a watch).
  void Add(const std::string& rel, std::vector<FileChange>* created);
  // Walks every followed folder again and appends what differs from the
  // walk before: new files as created, gone ones as removed, and files whose
  // size, modification time or identity changed as modified.
  void Compare(std::vector<FileChange>* changes);
  // The folders recorded by the last walk.
  size_t FolderCount() const { return folders_.size(); }
  bool empty() const { return subtrees_.empty(); }

 private:
  std::string Absolute(const std::string& rel) const;
  // `unchanged`: the folder's own stamp is the one of the last walk, so its
  // entries are the same names, and only their stamps are read again.
  void Walk(const std::string& rel, std::vector<FileChange>* changes, bool unchanged = false);
  // Whether a folder whose stamp went from `was` to `is` may skip listing.
  bool ListingKept(const FolderEntry& was, const FolderEntry& is) const;
  void Forget(const std::string& rel, std::vector<FileChange>* changes);

  std::string root_;
  std::function<bool(std::string_view)> skip_folder_;
  std::set<std::string> subtrees_;  // the folders Add was given
  uint64_t walks_ = 0;              // Compare calls so far
  int64_t walk_started_ns_ = 0;     // the wall clock as this walk began
  // Relative folder -> its entries at the last walk, sorted by name.
  std::map<std::string, std::vector<FolderEntry>> folders_;
};

}  // namespace tevra::os
