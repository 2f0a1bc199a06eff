#pragma once

#include <filesystem>

#include "update/replacement.h"

// Puts every file of `staging`/new (the new program, unpacked beside the old one on the same
// file system) at the same place below `target.client_path`, so that afterwards either every new
// file is in place or the program folder is as it was.
//
// The running executable goes to its leftover path (a running program on Windows cannot be
// overwritten, but it can be renamed); every other file that a new one replaces is moved into
// `staging`/old, and stays there. Files of the program folder that the new program
// does not bring are left alone; its folders are merged into those of the same name.
//
// Before anything moves, `staging`/new must hold the executable's file name at its top level, and
// no new file may take the place of a folder, nor a new folder the place of a file, nor anything
// the leftover's place; then target.check runs on the new executable. Any move that fails (a
// file in use on Windows) puts every moved file back and removes every new one. The moves go
// through a SwapJournal in `staging`. Throws
// ReplacementError, IncompleteRestoreError when the previous program is not whole again.
void install_staged(const std::filesystem::path& staging, const ReplacementTarget& target);
