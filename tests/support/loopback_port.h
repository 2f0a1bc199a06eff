#pragma once

// A port on 127.0.0.1 where nothing listens (until someone takes it).
int free_loopback_port();
