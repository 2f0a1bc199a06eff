#pragma once

#include <filesystem>

#include "update/replacement.h"

// Sets right what updates cut short (by a kill, a crash, a power loss) left in `client_path`, the
// folder that receives the new program: each staging folder there whose process no longer runs
// is finished or undone by its journal, whichever leaves a whole program, and removed; one
// without a journal (its update had changed nothing yet) is removed. One whose journal cannot be
// read whole is left as it is. Logs what it found and did, and never throws. `program` is the
// running program, which no undo may remove or move away (recover_interrupted_swaps).
void recover_interrupted_updates(const std::filesystem::path& client_path,
                                 const std::filesystem::path& program, const MoveFile& move);
