#pragma once
// Inside the MPI build: the messages between rank 0 and the other ranks, and the
// process-wide facts of a rank session.
#include <mpi.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace experiment::ranks_detail {

// The tag says what a message is.
enum Tag : int {
  ask = 1,    // to rank 0: ready for a first job (a report asks for the next)
  report,     // to rank 0: int32 job, then a reply about it (wire.h)
  signalled,  // to rank 0: int32 signal: this rank was asked to stop by a signal
  bye,        // to rank 0: nothing more comes from this rank
  job,        // from rank 0: int32 job to run
  stop,       // from rank 0: stop the running replicate, take no more jobs, say bye
  end,        // from rank 0: int32 exit status of the experiment: leave
};

// The first stop signal this process received; 0 for none.
extern std::atomic<int> stop_signal;
// Set when the experiment was interrupted: mpirun is then ending the job, and
// MPI_Finalize would wait for it forever.
extern bool leave_without_finalize;
// The host of each rank.
extern std::vector<std::string> hosts;

inline bool interrupted(int status) { return status > 128; }

inline int world_rank() {
  int r = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &r);
  return r;
}

inline int world_size() {
  int n = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &n);
  return n;
}

// Sends never wait for long: rank 0 receives all the time, and the others only get
// small messages. False when the rank cannot be reached.
inline bool send(int to, Tag tag, const std::string& bytes) {
  return MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, to, tag,
                  MPI_COMM_WORLD) == MPI_SUCCESS;
}

inline std::string int_bytes(std::int32_t v) { return std::string(reinterpret_cast<char*>(&v), 4); }

inline bool send_int(int to, Tag tag, std::int32_t v) { return send(to, tag, int_bytes(v)); }

// The int32 at the start of a message; -1 for a message too short to hold one.
inline std::int32_t leading_int(const std::string& bytes) {
  std::int32_t v = -1;
  if (bytes.size() >= sizeof v) std::memcpy(&v, bytes.data(), sizeof v);
  return v;
}

struct Message {
  int from = 0;
  Tag tag = ask;
  std::string bytes;
};

// Messages as they arrive, taken without waiting. A message is matched as soon as it
// begins to arrive and handed out once all of it is here, so a rank that dies in the
// middle of a long message leaves it pending instead of its receiver blocked: the
// receiver still sees signals and its deadline.
class Inbox {
 public:
  explicit Inbox(int from = MPI_ANY_SOURCE) : from_(from) {}
  Inbox(const Inbox&) = delete;
  Inbox& operator=(const Inbox&) = delete;

  std::optional<Message> take() {
    if (request_ == MPI_REQUEST_NULL && !begin()) return std::nullopt;
    int done = 0;
    if (MPI_Test(&request_, &done, MPI_STATUS_IGNORE) != MPI_SUCCESS) {
      request_ = MPI_REQUEST_NULL;  // lost with its sender
      return std::nullopt;
    }
    if (!done) return std::nullopt;
    return std::move(pending_);
  }

 private:
  bool begin() {
    int arrived = 0;
    MPI_Message handle;
    MPI_Status status;
    if (MPI_Improbe(from_, MPI_ANY_TAG, MPI_COMM_WORLD, &arrived, &handle, &status) !=
            MPI_SUCCESS ||
        !arrived)
      return false;
    int n = 0;
    MPI_Get_count(&status, MPI_BYTE, &n);
    pending_ = Message{status.MPI_SOURCE, static_cast<Tag>(status.MPI_TAG),
                       std::string(static_cast<std::size_t>(n), '\0')};
    if (MPI_Imrecv(pending_.bytes.data(), n, MPI_BYTE, &handle, &request_) != MPI_SUCCESS) {
      request_ = MPI_REQUEST_NULL;
      return false;
    }
    return true;
  }

  int from_;
  MPI_Request request_ = MPI_REQUEST_NULL;
  Message pending_;
};

}  // namespace experiment::ranks_detail
