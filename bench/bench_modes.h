#pragma once

#include <string>
#include <vector>

// The driver's modes; each takes the arguments after the mode's name and returns the exit status.
int run_backup(const std::vector<std::string>& arguments);
int run_install(const std::vector<std::string>& arguments);
int run_detect(const std::vector<std::string>& arguments);
int run_spin(const std::vector<std::string>& arguments);
int run_restore(const std::vector<std::string>& arguments);
int run_settings_check(const std::vector<std::string>& arguments);
