#pragma once

#include <array>
#include <string>

// The two addons the program keeps current, always handled in this order.
inline const std::array<std::string, 2> addon_names = {"Tavro", "Quelm"};
