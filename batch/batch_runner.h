// pellmora-batch: the window's pipeline without the window. The same
// config.ini, stage queues, workers, stage operations and printed lines;
// the command line sets what the check boxes and buttons would.
#pragma once

#include <string>
#include <vector>

namespace pellmora {

// Runs pellmora-batch with the arguments after the program name, in the
// current directory, and returns the exit status (see batch_summary.h).
// Waits until every queued folder has passed all its stages. Ctrl-C or
// SIGTERM ends the process from the watcher thread, with status 128 + signal.
int runBatch(const std::vector<std::string>& arguments);

}  // namespace pellmora
