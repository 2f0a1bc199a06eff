#pragma once

// Where a development build can be stopped dead, as a kill or a power loss would stop it: with
// QUELM_STOP_AT=N in its environment, the N-th call ends the process at once. Every change that
// moves folders into place (an addon install or removal, a restore, the program's own update)
// calls it before each change it makes on the disk, so that a test can stop it at each of them in
// turn. In the packaged build it does nothing.
void swap_stop_point();
