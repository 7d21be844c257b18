#pragma once
// What comes back from a replicate run elsewhere, as bytes: its result, or why it has
// none. Worker processes send it through a pipe and ranks in a message. Both ends
// share the machine's layout of numbers (the ranks of one cluster share an
// architecture).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "experiment/replicate.h"
#include "experiment/workers.h"

namespace experiment {

enum class ReplyStatus : std::int32_t { Done, Failed, Interrupted };

std::string encode_done(const RunResult& r);
std::string encode_failed(const std::string& why);
std::string encode_interrupted();

struct Reply {
  ReplyStatus status = ReplyStatus::Done;
  std::optional<RunResult> result;  // when done; host and rank left for the receiver
  std::string error;                // when failed
};

// Fewer bytes than this are the start of a reply at most.
std::size_t reply_header_size();

// The reply about the job; nullopt for bytes that are not a whole reply.
std::optional<Reply> decode_reply(std::string_view bytes, const Job& job);

}  // namespace experiment
