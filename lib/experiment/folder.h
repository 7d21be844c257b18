#pragma once
// The output folder of an experiment: what in it an experiment wrote, and the claim of
// one run on it. A folder may hold the user's own files beside an experiment's; only
// the experiment's own names are ever replaced or removed.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "output_file.h"

namespace experiment {

// Whether the file holds an experiment's manifest (a JSON object written by the
// experiment program).
bool experiment_manifest(const std::filesystem::path& file);

// The folder made ready for one run, and held by it: a second run on the same folder is
// refused while this object lives (flock on the folder, inherited by the workers).
struct PreparedFolder {
  std::unique_ptr<rizuze::FolderLock> lock;
  bool replaced = false;          // an earlier experiment's files were removed
  std::vector<std::string> kept;  // entries not an experiment's, left alone (relative)

  // "Left alone in DIR/ (not written by an experiment): a, b/, ...", or "" when nothing
  // was replaced or nothing was left.
  std::string kept_note(const std::filesystem::path& dir) const;
};

// An experiment's own files are manifest.json, runs.csv, summary.csv,
// set-<n>/rep-<k>-log.csv and -pop.csv, figures/set-<n>-infected.png, -states.png and
// figures/sweep-infected.png, and the temporary files of any of them; the folders set-<n>
// and figures may hold the user's files too.
//
// Makes dir ready for a run and claims it. Refuses (InputError) a folder that another
// run holds; one that holds an earlier experiment (its manifest), unless forced, in
// which case that experiment's own files are removed and everything else is kept; one
// where files of an experiment's names lie without a manifest, which the run would
// overwrite, even when forced; and one that cannot be made or written.
PreparedFolder prepare_folder(const std::filesystem::path& dir, bool force);

}  // namespace experiment
