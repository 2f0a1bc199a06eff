#pragma once

// Where a development build can be stopped dead, as a kill or a power loss would stop it: with
// QUELM_UPDATE_STOP_AT=N in its environment, the N-th call ends the process at once. The
// replacement calls it before each change it makes on the disk, so that a test can stop it at
// each of them in turn. In the packaged build it does nothing.
void update_stop_point();
