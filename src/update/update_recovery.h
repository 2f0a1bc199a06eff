#pragma once

#include <filesystem>

#include "update/replacement.h"

// Sets right what updates cut short (by a kill, a crash, a power loss) left in `client_path`, the
// folder that receives the new program: each staging folder there whose process no longer runs
// is finished or undone by its journal, whichever leaves a whole program, and removed; one
// without a journal (its update had changed nothing yet) is removed. One whose journal cannot be
// read whole is left as it is. Logs what it found and did, and never throws.
//
// Anyone able to write in `client_path` may have planted those folders: one of another user is
// left alone, journals are read only from regular files of a few KiB, and a journal whose undo
// would reach through a link or remove `program` (the running program) is not undone.
void recover_interrupted_updates(const std::filesystem::path& client_path,
                                 const std::filesystem::path& program, const MoveFile& move);
