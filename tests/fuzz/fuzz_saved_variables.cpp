// An addon's SavedVariables file, as the settings check scans it: any bytes are scanned without
// reading past their end, and a file shaped as the game writes it, built from the input's bytes,
// is never taken for a damaged one, with either line end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "game/settings_damage.h"

namespace {

// Takes the input's bytes one by one as choices; zeros once they run out.
class Choices {
  public:
    Choices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    unsigned next(unsigned range) { return at_ < size_ ? data_[at_++] % range : 0; }
    bool more() const { return at_ < size_; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

std::string quoted(Choices& choices) {
    static constexpr const char* pieces[] = {"a", "\\\"", "\\\\", "]]",  "[[",    "--[[",
                                             "'", "\\n",  "{",    "}",   "é",     "\\r\\n",
                                             "=", " ",    "[==[", "\\'", "-- [1]"};
    const char quote = choices.next(2) == 0 ? '"' : '\'';
    std::string text(1, quote);
    for (unsigned n = choices.next(6); n > 0; --n) {
        const std::string piece = pieces[choices.next(std::size(pieces))];
        text += piece == std::string(1, quote) ? "\\" + piece : piece;
    }
    return text + quote;
}

std::string long_string(Choices& choices) {
    const std::string level(choices.next(3) + 1, '=');
    return "[" + level + "[ text ]] \"' -- ]" + std::string(level.size() - 1, '=') + "] \n]" +
           level + "]";
}

std::string value(Choices& choices, int depth, const std::string& indent);

std::string table(Choices& choices, int depth, const std::string& indent) {
    std::string text = "{\n";
    for (unsigned n = choices.next(5), index = 1; n > 0; --n, ++index) {
        text += indent + "\t";
        if (choices.next(2) == 0) {
            text +=
                value(choices, depth + 1, indent + "\t") + ", -- [" + std::to_string(index) + "]\n";
        } else {
            text +=
                "[" + quoted(choices) + "] = " + value(choices, depth + 1, indent + "\t") + ",\n";
        }
    }
    return text + indent + "}";
}

std::string value(Choices& choices, int depth, const std::string& indent) {
    switch (depth < 6 ? choices.next(6) : choices.next(4)) {
        case 0:
            return std::to_string(choices.next(100000)) + "." + std::to_string(choices.next(10));
        case 1:
            return quoted(choices);
        case 2:
            return choices.next(2) == 0 ? "true" : "-1e-05";
        case 3:
            return long_string(choices);
        default:
            return table(choices, depth, indent);
    }
}

std::string saved_variables(Choices& choices) {
    // The first statement holds a value: a file of empty tables only is no sound one.
    std::string text = "TavroDB = " + value(choices, 6, "") + "\n";
    while (choices.more()) {
        if (choices.next(5) == 0) {
            text += "--[==[ note ]] ]==]\n";
        }
        text += "Var" + std::to_string(choices.next(50)) + " = " + value(choices, 0, "") + "\n";
    }
    return text;
}

std::string with_crlf(const std::string& text) {
    std::string crlf;
    for (char c : text) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return crlf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    settings_damage(fuzz::text_of(data, size));
    Choices choices(data, size);
    const std::string sound = saved_variables(choices);
    const auto damage = settings_damage(sound);
    fuzz::require(damage == SettingsDamage::none, "a sound file is taken for a damaged one (" +
                                                      std::string(damage_text(damage)) + "):\n" +
                                                      sound);
    fuzz::require(settings_damage(with_crlf(sound)) == SettingsDamage::none,
                  "a sound file with CRLF is taken for a damaged one:\n" + sound);
    return 0;
}
