// The JSON report of a pellmora-batch run (--report FILE): the version, when
// the run started and, under Slurm, the job and task; per folder the images
// in order, every pair with its offsets or failure, the output and log
// paths, and every stage with how it ended and how long it took.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "batch/batch_options.h"
#include "batch/run_record.h"

namespace pellmora {

// When and where a run started.
struct RunContext {
  std::string started;  // UTC, ISO 8601 to the second: "2026-05-04T13:02:09Z"
  // The Slurm ids of the job and task that run it, as Slurm set them:
  // "job_id", "array_job_id", "array_task_id"; empty outside Slurm.
  std::map<std::string, std::string> slurm;
};

// The context of a run starting now, read from the clock and the environment
// (SLURM_JOB_ID, SLURM_ARRAY_JOB_ID, SLURM_ARRAY_TASK_ID).
RunContext currentRunContext();

// The report of a run that ended with `exitStatus`.
nlohmann::ordered_json batchReport(const BatchOptions& options,
                                   const RunContext& context,
                                   const std::vector<FolderRecord>& folders,
                                   int exitStatus, bool interrupted);

// The report as JSON text, indented by two. Texts that are valid UTF-8 are
// written as they are; in any other text (a file name may hold any bytes)
// each byte that is not part of a valid UTF-8 sequence, 0x80 to 0xFF, is
// written as the escape \udc80 to \udcff, as Python's "surrogateescape"
// does: json.load and os.fsencode give the exact bytes back.
std::string reportText(const nlohmann::ordered_json& report);

// Writes `text` to a temporary file beside `path` and renames it to `path`,
// so that `path` holds either its old contents or the whole new text.
// Throws std::runtime_error naming the file when it cannot be written.
void writeFileAtomically(const std::string& path, const std::string& text);

}  // namespace pellmora
