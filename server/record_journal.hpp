#pragma once
// Match records waiting for the database, kept on disk as well, so a process killed
// while the database is away loses none of them: the next start writes them.
#include "store.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace zp::server {

struct QueuedRecord {
  std::string match_id;
  std::vector<MatchTally> players;
};

// One JSON line per record. Appends are synced before they return; the file is replaced
// whole (temp file, sync, rename) when records leave it. One file per process.
class RecordJournal {
 public:
  explicit RecordJournal(std::filesystem::path file);
  ~RecordJournal();
  RecordJournal(const RecordJournal&) = delete;
  RecordJournal& operator=(const RecordJournal&) = delete;

  const std::filesystem::path& file() const { return file_; }

  // The records in the file, oldest first, one per match id. A line that does not read
  // (the torn tail of a crash) is skipped and counted in `skipped`. Throws
  // std::runtime_error when the file is there but cannot be read.
  std::vector<QueuedRecord> load(std::size_t& skipped) const;
  // On disk when it returns; throws std::runtime_error (and leaves the file as it was)
  // when it cannot be written.
  void append(const QueuedRecord& r);
  // The file holds exactly `records` afterwards, or is removed when there are none;
  // a crash midway leaves the old file or the new one, never a mix. Throws on failure.
  void rewrite(const std::vector<QueuedRecord>& records);

 private:
  void open_for_append();
  void close_fd();

  std::filesystem::path file_;
  int fd_ = -1;
};

// The journal of this process in the data folder: named by the node id when there is one,
// so nodes sharing a folder keep their own.
std::filesystem::path record_journal_path(const std::filesystem::path& data_dir, const std::string& node_id);

}  // namespace zp::server
