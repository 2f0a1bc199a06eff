#pragma once

#include <chrono>

#include "update/replacement.h"

// `move`, tried again while it fails because another program holds the file
// (platform::is_held_error), after pauses that grow from 50 ms to 2 s, until `patience` has
// passed since the first try; then its last failure is thrown.
MoveFile retry_while_held(MoveFile move, std::chrono::milliseconds patience);
