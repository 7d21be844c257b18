/*
 * Checks the reply format both ways. A Done reply built from a RunResult decodes, against a Job,
 * into a result that carries the job's set number, replicate and seed along with the run's
 * figures. Failed and Interrupted replies come back with their status and, for a failure, its
 * message. A truncated reply decodes to nothing.
 */
#include "experiment/wire.h"

#include <gtest/gtest.h>

namespace experiment {
namespace {

// The bytes a rank sends back give the result again, and say failures and stops.
TEST(Wire, RepliesReadBackAsTheyWereSent) {
  ParameterSet s;
  s.number = 3;
  // decode_reply takes the set, replicate and seed from this job, so the result below should give
  // 3, 4 and 99.
  const Job job{&s, 4, 99};
  RunResult r;
  r.final_counts = {1, 2, 3, 4, 5, 6, 7, 8};
  r.peak_infected = 14;
  r.peak_day = 2.5;
  r.attack_rate = 0.25;
  r.seconds = 1.5;
  r.daily = {{10, 0, 0, 0, 0, 0, 0, 0}, {9, 1, 0, 0, 0, 0, 0, 0}};

  const std::optional<Reply> done = decode_reply(encode_done(r), job);
  ASSERT_TRUE(done && done->result);
  EXPECT_EQ(done->status, ReplyStatus::Done);
  EXPECT_EQ(done->result->set, 3);
  EXPECT_EQ(done->result->replicate, 4);
  EXPECT_EQ(done->result->seed, 99u);
  EXPECT_EQ(done->result->final_counts, r.final_counts);
  EXPECT_EQ(done->result->daily, r.daily);
  EXPECT_EQ(done->result->peak_day, 2.5);
  EXPECT_EQ(done->result->seconds, 1.5);

  const std::optional<Reply> failed = decode_reply(encode_failed("disk full"), job);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, ReplyStatus::Failed);
  EXPECT_EQ(failed->error, "disk full");
  const std::optional<Reply> stopped = decode_reply(encode_interrupted(), job);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->status, ReplyStatus::Interrupted);

  const std::string bytes = encode_done(r);
  // Three cuts: empty, one byte short of the header, and one byte short of the whole reply. Each
  // one must be refused rather than read.
  for (std::size_t cut : {std::size_t{0}, reply_header_size() - 1, bytes.size() - 1})
    EXPECT_FALSE(decode_reply(std::string_view(bytes).substr(0, cut), job)) << "cut at " << cut;
}

}  // namespace
}  // namespace experiment
