/*
 * Turns a replicate's outcome into bytes and back again, checked against the job it answers. Every
 * reply starts with a Header copied byte for byte. A done reply follows it with the daily counts
 * and, when interventions ran, their sizes, totals, days on and measures. A failed reply follows
 * it with its message, whose length travels in the days field. Decoding checks every length
 * against the bytes actually present before it copies anything.
 */
#include "experiment/wire.h"

#include <cstring>

namespace experiment {

namespace {

// The struct is copied whole with memcpy, so its layout, padding included, is the wire format; pad
// gives the four bytes after the 32-bit status a fixed zero.
struct Header {
  ReplyStatus status;
  std::int32_t pad = 0;
  stats::Stat final_counts;
  std::int64_t peak_infected;
  double peak_day, attack_rate, seconds;
  std::uint64_t days;  // daily counts that follow; for a failure, the message's length
};

void append(std::string& out, const void* p, std::size_t n) {
  out.append(static_cast<const char*>(p), n);
}

std::string encode_status(ReplyStatus status, const std::string& message) {
  Header h{status, 0, {}, 0, 0.0, 0.0, 0.0, message.size()};
  std::string out;
  append(out, &h, sizeof h);
  out += message;
  return out;
}

// What interventions did, after the daily counts: the totals, the days on, and the
// measures; all whole numbers.
void append_interventions(std::string& out, const RunResult& r) {
  // The width comes from the first row only; the reader accepts nothing but days_on + rows × width
  // words, so rows of other widths would not decode.
  const std::uint64_t width = r.measures.empty() ? 0 : r.measures.front().size();
  const std::uint64_t sizes[] = {r.days_on.size(), r.measures.size(), width};
  append(out, sizes, sizeof sizes);
  const std::int64_t totals[] = {r.isolated, r.traced, r.doses};
  append(out, totals, sizeof totals);
  append(out, r.days_on.data(), r.days_on.size() * sizeof(std::int64_t));
  for (const auto& row : r.measures) append(out, row.data(), row.size() * sizeof(std::int64_t));
}

bool read_interventions(std::string_view bytes, RunResult& r) {
  std::uint64_t sizes[3];
  std::int64_t totals[3];
  // Sizes are checked before any copy: 2 days on and 3 rows of width 4 need exactly 2 + 3 × 4 = 14
  // words after the six header words, and anything else returns false.
  if (bytes.size() < sizeof sizes + sizeof totals) return false;
  std::memcpy(sizes, bytes.data(), sizeof sizes);
  std::memcpy(totals, bytes.data() + sizeof sizes, sizeof totals);
  bytes.remove_prefix(sizeof sizes + sizeof totals);
  const std::uint64_t words = bytes.size() / sizeof(std::int64_t);
  // The rows × width product is tested by division first, so it cannot overflow before the final
  // sum is compared.
  if (bytes.size() % sizeof(std::int64_t) != 0 || sizes[0] > words || sizes[1] > words ||
      sizes[2] > words || (sizes[2] != 0 && sizes[1] > (words - sizes[0]) / sizes[2]) ||
      sizes[0] + sizes[1] * sizes[2] != words)
    return false;
  r.isolated = totals[0];
  r.traced = totals[1];
  r.doses = totals[2];
  r.days_on.resize(sizes[0]);
  std::memcpy(r.days_on.data(), bytes.data(), sizes[0] * sizeof(std::int64_t));
  bytes.remove_prefix(sizes[0] * sizeof(std::int64_t));
  r.measures.assign(sizes[1], std::vector<std::int64_t>(sizes[2]));
  for (auto& row : r.measures) {
    std::memcpy(row.data(), bytes.data(), row.size() * sizeof(std::int64_t));
    bytes.remove_prefix(row.size() * sizeof(std::int64_t));
  }
  return true;
}

}  // namespace

std::string encode_done(const RunResult& r) {
  Header h{ReplyStatus::Done, 0,         r.final_counts, r.peak_infected, r.peak_day,
           r.attack_rate,     r.seconds, r.daily.size()};
  std::string out;
  append(out, &h, sizeof h);
  append(out, r.daily.data(), r.daily.size() * sizeof(stats::Stat));
  // With no days on, nothing follows the counts; decode_reply then reads no interventions and
  // leaves those fields at their defaults.
  if (!r.days_on.empty()) append_interventions(out, r);
  return out;
}

std::string encode_failed(const std::string& why) {
  return encode_status(ReplyStatus::Failed, why);
}

std::string encode_interrupted() { return encode_status(ReplyStatus::Interrupted, ""); }

std::size_t reply_header_size() { return sizeof(Header); }

std::optional<Reply> decode_reply(std::string_view bytes, const Job& job) {
  Header h{};
  if (bytes.size() < sizeof h) return std::nullopt;
  std::memcpy(&h, bytes.data(), sizeof h);
  const std::string_view rest = bytes.substr(sizeof h);
  Reply reply;
  reply.status = h.status;
  switch (h.status) {
    case ReplyStatus::Interrupted:
      return reply;
    case ReplyStatus::Failed:
      // substr clamps, so a message shorter than its stated length yields what arrived.
      reply.error = rest.substr(0, h.days);
      return reply;
    case ReplyStatus::Done:
      break;
    // An unknown status, such as bytes from a corrupt reply, is no reply at all.
    default:
      return std::nullopt;
  }
  // Compared by division so that the multiplication on the next line cannot overflow.
  if (h.days > rest.size() / sizeof(stats::Stat)) return std::nullopt;
  const std::string_view counts = rest.substr(0, h.days * sizeof(stats::Stat));
  const std::string_view after = rest.substr(counts.size());
  RunResult& r = reply.result.emplace();
  // Set, replicate and seed come from the job the caller paired with these bytes, not from the
  // bytes themselves.
  r.set = job.set->number;
  r.replicate = job.replicate;
  r.seed = job.seed;
  r.final_counts = h.final_counts;
  r.peak_infected = h.peak_infected;
  r.peak_day = h.peak_day;
  r.attack_rate = h.attack_rate;
  r.seconds = h.seconds;
  r.daily.resize(h.days);
  std::memcpy(r.daily.data(), counts.data(), counts.size());
  if (!after.empty() && !read_interventions(after, r)) return std::nullopt;
  return reply;
}

}  // namespace experiment
