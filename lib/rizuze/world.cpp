#include "rizuze/world.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>

namespace rizuze {

namespace {

bool debug_flag = true;

bool by_id(const Person* a, unsigned id) { return a->id < id; }

constexpr std::align_val_t block_alignment{64};

// Large populations take their blocks from chunks of whole huge pages: a step reads
// every person, and the persons of a million span a quarter of a gigabyte, whose
// small pages would not fit the address translation cache.
constexpr std::size_t huge_page = std::size_t{2} << 20;

// A chunk of `bytes`; when that is a multiple of huge_page, aligned to a huge page and
// asked to be backed by huge pages where the system has them.
void* map_chunk(std::size_t bytes) {
  if (bytes % huge_page != 0) {
    void* m = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::bad_alloc();
    return m;
  }
  void* m =
      mmap(nullptr, bytes + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) throw std::bad_alloc();
  char* const start = static_cast<char*>(m);
  char* const aligned = reinterpret_cast<char*>(
      (reinterpret_cast<std::uintptr_t>(start) + huge_page - 1) & ~(huge_page - 1));
  if (aligned != start) munmap(start, static_cast<std::size_t>(aligned - start));
  munmap(aligned + bytes, huge_page - static_cast<std::size_t>(aligned - start));
  madvise(aligned, bytes, MADV_HUGEPAGE);  // a hint: without it the chunk still works
  return aligned;
}

}  // namespace

Population::Population(Population&& o) noexcept
    : blocks_(std::move(o.blocks_)),
      chunks_(std::move(o.chunks_)),
      chunk_room_(std::exchange(o.chunk_room_, 0)),
      mapped_bytes_(std::exchange(o.mapped_bytes_, 0)),
      reserved_(std::exchange(o.reserved_, 0)),
      size_(std::exchange(o.size_, 0)),
      ids_ascending_(std::exchange(o.ids_ascending_, true)) {
  o.blocks_.clear();
  o.chunks_.clear();
}

Population& Population::operator=(Population&& o) noexcept {
  if (this != &o) {
    Population old(std::move(*this));
    blocks_ = std::move(o.blocks_);
    o.blocks_.clear();
    chunks_ = std::move(o.chunks_);
    o.chunks_.clear();
    chunk_room_ = std::exchange(o.chunk_room_, 0);
    mapped_bytes_ = std::exchange(o.mapped_bytes_, 0);
    reserved_ = std::exchange(o.reserved_, 0);
    size_ = std::exchange(o.size_, 0);
    ids_ascending_ = std::exchange(o.ids_ascending_, true);
  }
  return *this;
}

Population::~Population() {
  while (size_ > 0) pop_back();
  for (std::size_t k = 0; k < blocks_.size() && k < blocks_before_chunks; ++k)
    ::operator delete(blocks_[k], block_alignment);
  for (const Chunk& c : chunks_) munmap(c.start, c.bytes);
}

Person* Population::new_block() {
  const std::size_t k = blocks_.size();
  if (k < blocks_before_chunks)
    return static_cast<Person*>(::operator new(block_bytes, block_alignment));
  if (chunk_room_ == 0) {
    // A whole chunk, or the room for the blocks still to come if that is less.
    const std::size_t reserved_blocks = (reserved_ + block_size - 1) / block_size;
    std::size_t bytes = chunk_bytes;
    if (reserved_blocks > k && reserved_blocks - k < blocks_per_chunk) {
      const std::size_t page = 4096;
      bytes = ((reserved_blocks - k) * block_bytes + page - 1) / page * page;
    }
    chunks_.reserve(chunks_.size() + 1);
    chunks_.push_back({map_chunk(bytes), bytes});
    chunk_room_ = bytes / block_bytes;
    mapped_bytes_ += bytes;
  }
  const Chunk& c = chunks_.back();
  const std::size_t in_chunk = c.bytes / block_bytes - chunk_room_--;
  return reinterpret_cast<Person*>(static_cast<char*>(c.start) + in_chunk * block_bytes);
}

Person& Population::push_back(Person&& p) {
  if (size_ == blocks_.size() * block_size) {
    blocks_.reserve(blocks_.size() + 1);
    blocks_.push_back(new_block());
  }
  const bool ascending = size_ == 0 || back().id < p.id;
  Person* at = &blocks_[size_ >> block_bits][size_ & block_mask];
  new (at) Person(std::move(p));
  if (!ascending) ids_ascending_ = false;
  ++size_;
  return *at;
}

void Population::pop_back() {
  back().~Person();
  --size_;
}

void PersonSet::insert(Person* p) {
  // Persons are mostly filed in creation order, so appending is the common case.
  if (items_.empty() || items_.back()->id < p->id) {
    items_.push_back(p);
    return;
  }
  auto it = std::lower_bound(items_.begin(), items_.end(), p->id, by_id);
  if (it != items_.end() && (*it)->id == p->id)
    *it = p;
  else
    items_.insert(it, p);
}

void PersonSet::erase(unsigned id) {
  auto it = std::lower_bound(items_.begin(), items_.end(), id, by_id);
  if (it != items_.end() && (*it)->id == id) items_.erase(it);
}

Person* PersonSet::find(unsigned id) const {
  auto it = std::lower_bound(items_.begin(), items_.end(), id, by_id);
  return it != items_.end() && (*it)->id == id ? *it : nullptr;
}

bool debug() { return debug_flag; }

void set_debug(bool on) { debug_flag = on; }

void pr(const char* fmt, ...) {
  if (!debug_flag) return;
  va_list args;
  va_start(args, fmt);
  std::vprintf(fmt, args);
  va_end(args);
  std::putchar('\n');
}

void set_vload(Person& p, Law law) { p.vload = time_series::init<double>(std::move(law), p.time); }

const char* print_gender(Gender g) {
  switch (g) {
    case Gender::male:
      return "male";
    case Gender::female:
      return "female";
    case Gender::other:
      return "other";
  }
  return "other";
}

std::string pos_to_string(const Position& pos) {
  // "%.02f" of a huge coordinate runs to hundreds of digits: size the text to fit.
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "(%.02f; %.02f)", pos.x, pos.y);
  if (n < static_cast<int>(sizeof buf)) return std::string(buf, n);
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), "(%.02f; %.02f)", pos.x, pos.y);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string print_person(const Person& p) {
  // Positions far off the map can be long; size the buffer from the first attempt.
  const std::string pos = pos_to_string(p.pos);
  const char* fmt = "%u,%d,%s,%s,%s,%1.03f,%1.02f,%.01f,%.01f,%u,%u,%s";
  auto emit = [&](char* buf, std::size_t n) {
    return std::snprintf(buf, n, fmt, p.id, p.age, print_gender(p.gender), pos.c_str(),
                         stats::field_to_string(p.state), time_series::value(p.vload),
                         p.vital_threshold, p.contacts, p.expected_transmissions, p.transmissions,
                         p.infections, p.isolated ? "true" : "false");
  };
  char buf[256];
  const int n = emit(buf, sizeof buf);
  if (n < static_cast<int>(sizeof buf)) return std::string(buf, n);
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  emit(out.data(), out.size());
  out.resize(static_cast<std::size_t>(n));
  return out;
}

double get_days(const World& w) {
  if (!w.last_time) return 0.0;
  return static_cast<double>(*w.last_time) / static_cast<double>(w.steps_per_day);
}

double sq(double x) { return x * x; }

double pwr(int n, double x) {
  if (n == 0 && x == 0.0) return std::numeric_limits<double>::quiet_NaN();
  if (n < 0 && x == 0.0) return std::numeric_limits<double>::infinity();
  if (n < 0) {
    // -n overflows for the smallest int: split off one factor first.
    if (n == std::numeric_limits<int>::min()) return pwr(-(n + 1), 1.0 / x) / x;
    return pwr(-n, 1.0 / x);
  }
  if (n == 0) return 1.0;
  if (x == 0.0) return 0.0;
  if (n % 2 == 0) return sq(pwr(n / 2, x));
  return pwr(n - 1, x) * x;
}

std::pair<double, double> world_size(const World& w) { return {w.width, w.height}; }

double world_surface(const World& w) { return w.width * w.height / sq(w.range); }

std::int64_t world_population(const World& w) {
  const std::int64_t total = stats::fields_total(w.stats);
  if (debug_flag) {
    // Isolated persons sit in no cell, so the grid accounts for the free ones only.
    const auto filed =
        std::count_if(w.grid.cell.begin(), w.grid.cell.end(), [](int c) { return c >= 0; });
    RIZUZE_ASSERT(static_cast<std::size_t>(filed) == w.persons.size());
    RIZUZE_ASSERT(static_cast<std::int64_t>(w.persons.size() + w.isolated_persons.size()) == total);
  }
  return total;
}

double world_density(const World& w) {
  return 1000000.0 * static_cast<double>(world_population(w)) / world_surface(w);
}

namespace {

void visit_snapshot(const std::function<void(Person&)>& action, const PersonSet& map,
                    std::vector<Person*>& buffer) {
  buffer.assign(map.begin(), map.end());
  for (Person* p : buffer) action(*p);
}

}  // namespace

void iter_world(const std::function<void(Person&)>& action, World& w) {
  std::vector<Person*> snapshot;
  visit_snapshot(action, w.persons, snapshot);
  visit_snapshot(action, w.isolated_persons, snapshot);
}

std::pair<double, double> location(const Person& p) { return {p.pos.x, p.pos.y}; }

}  // namespace rizuze
