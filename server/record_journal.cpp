// The on-disk copy of the match records waiting for the database.
#include "record_journal.hpp"
#include "common/json_text.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace zp::server {
namespace {

std::string os_error(const std::string& what, const std::filesystem::path& p, int err) {
  return what + " " + p.string() + ": " + std::strerror(err);
}

// A write may take only part of the data or be interrupted by a signal, so it goes on from the
// bytes already done. On false some bytes may be in the file, and the caller has to undo them.
bool write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const auto n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A rename or a new file is durable once its folder is synced.
void sync_dir(const std::filesystem::path& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The closing newline marks the record as complete: append looks for it to tell whether the
// previous line was torn. The keys must match those from_line reads, or records already on disk
// are skipped at the next load.
std::string to_line(const QueuedRecord& r) {
  nlohmann::json players = nlohmann::json::array();
  for (const auto& p : r.players)
    players.push_back({{"user", p.user_id},
                       {"won", p.won},
                       {"quick", p.quick},
                       {"shots", p.shots},
                       {"goals", p.goals},
                       {"keeps", p.keeps},
                       {"saves", p.saves},
                       {"zones", p.zones},
                       {"elo_delta", p.elo_delta}});
  return zp::dump_json(nlohmann::json{{"match", r.match_id}, {"players", players}}) + "\n";
}

std::optional<QueuedRecord> from_line(const std::string& line) {
  const auto j = zp::parse_json(line);
  if (!j.is_object()) return std::nullopt;
  // at() throws on a missing key and get() on a wrong type, so a record is taken whole or not at
  // all.
  try {
    QueuedRecord r;
    r.match_id = j.at("match").get<std::string>();
    if (r.match_id.empty()) return std::nullopt;
    for (const auto& p : j.at("players")) {
      MatchTally t;
      t.user_id = p.at("user").get<std::int64_t>();
      t.won = p.at("won").get<bool>();
      t.quick = p.at("quick").get<bool>();
      t.shots = p.at("shots").get<int>();
      t.goals = p.at("goals").get<int>();
      t.keeps = p.at("keeps").get<int>();
      t.saves = p.at("saves").get<int>();
      t.zones = p.at("zones").get<std::array<int, 6>>();
      t.elo_delta = p.at("elo_delta").get<int>();
      r.players.push_back(t);
    }
    return r;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace

RecordJournal::RecordJournal(std::filesystem::path file) : file_(std::move(file)) {}

RecordJournal::~RecordJournal() { close_fd(); }

// The -1 makes a second call harmless and tells open_for_append to open the file anew.
void RecordJournal::close_fd() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::vector<QueuedRecord> RecordJournal::load(std::size_t& skipped) const {
  skipped = 0;
  std::vector<QueuedRecord> out;
  std::error_code ec;
  // A missing file is an empty journal, but a failed lookup must throw: taken as empty, it would
  // hide records that are still waiting.
  if (!std::filesystem::exists(file_, ec)) {
    if (ec) throw std::runtime_error(os_error("cannot look for the record journal", file_, ec.value()));
    return out;
  }
  std::ifstream in(file_, std::ios::binary);
  if (!in) throw std::runtime_error(os_error("cannot read the record journal", file_, errno));
  std::unordered_set<std::string> seen;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    auto r = from_line(line);
    if (!r) {
      ++skipped;
      continue;
    }
    // The first line of a match id wins and later ones are dropped without counting as skipped.
    if (seen.insert(r->match_id).second) out.push_back(std::move(*r));
  }
  // getline ends the loop on a read error just as at the end of the file; only bad() tells them
  // apart, so a half-read journal is not returned as a full one.
  if (in.bad()) throw std::runtime_error(os_error("cannot read the record journal", file_, errno));
  return out;
}

void RecordJournal::open_for_append() {
  if (fd_ >= 0) return;
  std::error_code ec;
  const auto dir = file_.parent_path();
  if (!dir.empty()) std::filesystem::create_directories(dir, ec);
  // Asked before the open, because O_CREAT makes the file and the answer would then be yes each
  // time.
  const bool existed = std::filesystem::exists(file_, ec);
  // Opened for reading too, since append reads back the last byte. O_APPEND puts each write at the
  // end, also after a truncation.
  fd_ = ::open(file_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) throw std::runtime_error(os_error("cannot open the record journal", file_, errno));
  if (!existed) sync_dir(dir);
}

void RecordJournal::append(const QueuedRecord& r) {
  open_for_append();
  struct stat st {};
  // The size before the write serves twice: to find the last byte, and as the length to cut back
  // to when the write fails.
  if (::fstat(fd_, &st) != 0) throw std::runtime_error(os_error("cannot append to the record journal", file_, errno));
  auto line = to_line(r);
  // After a crash the last line may be torn: the new one starts on a line of its own.
  char last = '\n';
  // If the file ends in a torn {"match":"a, the new record goes in as newline, record, newline.
  // load then skips the torn line and reads the new one; joined together, both would be lost.
  if (st.st_size > 0 && ::pread(fd_, &last, 1, st.st_size - 1) == 1 && last != '\n') line.insert(0, "\n");
  if (!write_all(fd_, line) || ::fdatasync(fd_) != 0) {
    // Saved at once, because ftruncate and close may change errno before the message is built.
    const int err = errno;
    // A part of a line would spoil the next append too: cut it off again.
    if (::ftruncate(fd_, st.st_size) != 0) close_fd();
    throw std::runtime_error(os_error("cannot append to the record journal", file_, err));
  }
}

void RecordJournal::rewrite(const std::vector<QueuedRecord>& records) {
  const auto dir = file_.parent_path();
  // After the rename an open descriptor would still point at the replaced file, and later appends
  // would vanish with it. The next append opens the new one.
  close_fd();
  if (records.empty()) {
    std::error_code ec;
    std::filesystem::remove(file_, ec);
    if (ec) throw std::runtime_error(os_error("cannot remove the record journal", file_, ec.value()));
    sync_dir(dir);
    return;
  }
  auto tmp = file_;
  // The temp file lies in the same folder, as rename cannot move a file across file systems.
  tmp += ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error(os_error("cannot write", tmp, errno));
  std::string all;
  for (const auto& r : records) all += to_line(r);
  // Synced before the rename, so the journal's name never points at contents that a crash could
  // still lose.
  const bool ok = write_all(fd, all) && ::fsync(fd) == 0;
  const int err = errno;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), file_.c_str()) != 0) {
    // When the write went well the failure is the rename's, so errno is current; otherwise the
    // value saved before close counts. Either is read before unlink can change it.
    const int e = ok ? errno : err;
    ::unlink(tmp.c_str());
    throw std::runtime_error(os_error("cannot replace the record journal", file_, e));
  }
  sync_dir(dir);
}

std::filesystem::path record_journal_path(const std::filesystem::path& data_dir, const std::string& node_id) {
  return data_dir / (node_id.empty() ? std::string("match-records.journal") : "match-records-" + node_id + ".journal");
}

}  // namespace zp::server
