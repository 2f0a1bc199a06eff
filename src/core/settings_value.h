#pragma once

#include <string>
#include <string_view>

// How one value of config.ini is written after "key = ", and read back. Reading drops the blanks
// around a value and ends it at a line break, and the file counts as UTF-8 only when all of it
// is, so some values are written in double quotes:
// - a value with a blank at either end, or one that reading would take for a quoted form, is
//   written in quotes as it is;
// - a value holding a line break or bytes that are not UTF-8 (a folder name may hold both) is
//   written in quotes with those bytes, "%", double quotes and blanks at its ends as %XX.
// Reading undoes exactly these forms; any other text, quoted or not, is the value itself, so a
// value the program does not own is written back as it was read.
namespace settings_value {

std::string encode(std::string_view value);
// `text`: what follows the delimiter, without the blanks around it.
std::string decode(std::string_view text);

}  // namespace settings_value
