#include "experiment/folder.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "experiment/scenario.h"

namespace experiment {

namespace {

namespace fs = std::filesystem;

bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "<prefix><n><suffix>" with n a whole number.
bool numbered(std::string_view name, std::string_view prefix, std::string_view suffix) {
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(suffix))
    return false;
  return digits(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

// The name a temporary file stands for: ".NAME.tmp-…" (and a kept previous file,
// ".NAME.tmp-….old") is NAME's; any other name stands for itself.
std::string_view target_name(std::string_view name) {
  if (name.size() < 2 || name[0] != '.') return name;
  const auto tmp = name.find(".tmp-", 1);
  return tmp == std::string_view::npos ? name : name.substr(1, tmp - 1);
}

bool set_folder(std::string_view name) { return numbered(name, "set-", ""); }

bool top_file(std::string_view name) {
  return name == "manifest.json" || name == "runs.csv" || name == "summary.csv" ||
         name == "measures.csv";
}

bool replicate_file(std::string_view name) {
  return numbered(name, "rep-", "-log.csv") || numbered(name, "rep-", "-pop.csv") ||
         numbered(name, "rep-", "-measures.csv");
}

bool figure_file(std::string_view name) {
  return numbered(name, "set-", "-infected.png") || numbered(name, "set-", "-states.png") ||
         numbered(name, "set-", "-measures.png") || name == "sweep-infected.png";
}

// Probe and check files that a run of the program leaves for an instant.
bool passing_file(std::string_view name) {
  return name == ".write-test" || name.starts_with(".ranks-");
}

// The first entries of a list, for a message.
std::string listed(const std::vector<std::string>& entries) {
  constexpr std::size_t shown = 10;
  std::string text;
  for (std::size_t k = 0; k < entries.size() && k < shown; ++k)
    text += (k == 0 ? "" : ", ") + entries[k];
  if (entries.size() > shown) text += " and " + std::to_string(entries.size() - shown) + " more";
  return text;
}

// What a folder holds, sorted into the experiment's files and the rest.
struct Survey {
  std::vector<fs::path> own;              // files of an experiment's names (with temporaries)
  std::vector<fs::path> own_folders;      // set-<n> and figures, removed when left empty
  std::vector<std::string> foreign;       // anything else (relative, folders with a slash)
  std::vector<std::string> in_the_way;    // foreign entries where the run writes (relative)
  std::vector<std::string> own_finished;  // own files that are not temporary (relative)
};

void survey_folder(const fs::path& dir, const fs::path& relative, Survey& s,
                   bool (*mine)(std::string_view)) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (const auto& e : fs::directory_iterator(dir / relative, ec)) entries.push_back(e);
  if (ec)
    throw InputError("cannot read the folder " + (dir / relative).string() + ": " + ec.message());
  std::sort(entries.begin(), entries.end());
  for (const fs::directory_entry& e : entries) {
    const std::string name = e.path().filename().string();
    const fs::path rel = relative / name;
    const bool folder = e.is_directory(ec) && !e.is_symlink(ec);
    if (!folder && mine(target_name(name))) {
      s.own.push_back(e.path());
      if (target_name(name) == name) s.own_finished.push_back(rel.string());
    } else {
      s.foreign.push_back(rel.string() + (folder ? "/" : ""));
      if (mine(name)) s.in_the_way.push_back(rel.string() + "/");
    }
  }
}

Survey survey(const fs::path& dir) {
  Survey s;
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (const auto& e : fs::directory_iterator(dir, ec)) entries.push_back(e);
  if (ec) throw InputError("cannot read the folder " + dir.string() + ": " + ec.message());
  std::sort(entries.begin(), entries.end());
  for (const fs::directory_entry& e : entries) {
    const std::string name = e.path().filename().string();
    const bool folder = e.is_directory(ec) && !e.is_symlink(ec);
    const bool own_folder = set_folder(name) || name == "figures";
    if (folder && own_folder) {
      s.own_folders.push_back(e.path());
      survey_folder(dir, name, s, set_folder(name) ? replicate_file : figure_file);
    } else if (!folder && (top_file(target_name(name)) || passing_file(name))) {
      s.own.push_back(e.path());
      if (top_file(name)) s.own_finished.push_back(name);
    } else {
      s.foreign.push_back(name + (folder ? "/" : ""));
      // A file where the run makes a folder, or a folder where it writes a file.
      if (own_folder || top_file(name)) s.in_the_way.push_back(name + (folder ? "/" : ""));
    }
  }
  return s;
}

}  // namespace

bool experiment_manifest(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return false;
  std::ifstream in(file, std::ios::binary);
  const nlohmann::json m = nlohmann::json::parse(in, nullptr, false);
  return m.is_object() && m.contains("program") && m["program"] == "experiment";
}

std::string PreparedFolder::kept_note(const fs::path& dir) const {
  if (!replaced || kept.empty()) return "";
  return "Left alone in " + dir.string() + "/ (not written by an experiment): " + listed(kept);
}

PreparedFolder prepare_folder(const fs::path& dir, bool force) {
  std::error_code ec;
  if (fs::exists(dir, ec) && !fs::is_directory(dir, ec))
    throw InputError(dir.string() + ": not a folder");
  fs::create_directories(dir, ec);
  if (ec) throw InputError("cannot create the folder " + dir.string() + ": " + ec.message());

  PreparedFolder prepared;
  // Claimed before anything in it is looked at: the run that claims it first is the
  // only one that reads, removes or writes there.
  prepared.lock =
      std::make_unique<rizuze::FolderLock>(dir.string(), rizuze::FolderLock::exclusive_now);
  if (prepared.lock->busy())
    throw InputError(dir.string() +
                     " is in use by another experiment that runs now: wait for it to end, "
                     "or choose another --out");

  Survey s = survey(dir);
  const bool earlier = experiment_manifest(dir / "manifest.json");
  if (!s.in_the_way.empty())
    throw InputError(dir.string() + " holds " + listed(s.in_the_way) +
                     ", where the experiment writes its own files: move them, or choose "
                     "another --out");
  if (!earlier && std::find(s.own_finished.begin(), s.own_finished.end(), "manifest.json") !=
                      s.own_finished.end())
    throw InputError(dir.string() +
                     "/manifest.json is not an experiment's manifest, and the experiment would "
                     "overwrite it: move it, or choose another --out");
  if (!earlier && !s.own_finished.empty())
    throw InputError(dir.string() + " holds " + listed(s.own_finished) +
                     " with no experiment's manifest: the experiment would overwrite them, "
                     "so it does not run there even with --force; move them, or choose "
                     "another --out");
  if (earlier && !force)
    throw InputError(dir.string() + " holds an earlier experiment: use --force to replace it");

  if (earlier) {
    // The manifest goes last: a removal that stops halfway still leaves a folder that
    // says whose the remaining files are.
    std::stable_partition(s.own.begin(), s.own.end(),
                          [](const fs::path& p) { return p.filename() != "manifest.json"; });
    for (const fs::path& p : s.own) {
      fs::remove(p, ec);
      if (ec) throw InputError("cannot remove " + p.string() + ": " + ec.message());
    }
    for (const fs::path& p : s.own_folders)
      if (fs::is_empty(p, ec)) fs::remove(p, ec);
    prepared.replaced = true;
  }
  prepared.kept = std::move(s.foreign);

  // A folder that exists but takes no files fails here, before any work.
  const fs::path probe = dir / ".write-test";
  try {
    rizuze::write_file(probe.string(), "");
  } catch (const std::exception& e) {
    throw InputError("cannot write in the folder " + dir.string() + ": " + e.what());
  }
  fs::remove(probe, ec);
  return prepared;
}

}  // namespace experiment
