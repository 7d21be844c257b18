#include "experiment/wire.h"

#include <cstring>

namespace experiment {

namespace {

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

}  // namespace

std::string encode_done(const RunResult& r) {
  Header h{ReplyStatus::Done, 0,         r.final_counts, r.peak_infected, r.peak_day,
           r.attack_rate,     r.seconds, r.daily.size()};
  std::string out;
  append(out, &h, sizeof h);
  append(out, r.daily.data(), r.daily.size() * sizeof(stats::Stat));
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
      reply.error = rest.substr(0, h.days);
      return reply;
    case ReplyStatus::Done:
      break;
    default:
      return std::nullopt;
  }
  if (h.days > rest.size() / sizeof(stats::Stat) || rest.size() != h.days * sizeof(stats::Stat))
    return std::nullopt;
  RunResult& r = reply.result.emplace();
  r.set = job.set->number;
  r.replicate = job.replicate;
  r.seed = job.seed;
  r.final_counts = h.final_counts;
  r.peak_infected = h.peak_infected;
  r.peak_day = h.peak_day;
  r.attack_rate = h.attack_rate;
  r.seconds = h.seconds;
  r.daily.resize(h.days);
  std::memcpy(r.daily.data(), rest.data(), rest.size());
  return reply;
}

}  // namespace experiment
