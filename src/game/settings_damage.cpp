#include "game/settings_damage.h"

#include <cstddef>
#include <string>

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool is_name_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_name_char(char c) {
    return is_name_start(c) || (c >= '0' && c <= '9');
}

// The level of the long bracket opening at `at` ("[[" 0, "[==[" 2), or -1 when none opens there.
int long_bracket_level(std::string_view text, std::size_t at) {
    std::size_t next = at + 1;
    while (next < text.size() && text[next] == '=') {
        ++next;
    }
    if (next < text.size() && text[next] == '[') {
        return static_cast<int>(next - at - 1);
    }
    return -1;
}

// Where the text after a long bracket of `level` opened at `at` goes on, or npos when it never
// closes.
std::size_t after_long_bracket(std::string_view text, std::size_t at, int level) {
    std::string closing = "]";
    closing.append(static_cast<std::size_t>(level), '=');
    closing += ']';
    const std::size_t end = text.find(closing, at + static_cast<std::size_t>(level) + 2);
    return end == std::string_view::npos ? end : end + closing.size();
}

// Where the text after a string opened by the quote at `at` goes on, or npos when it never
// closes. A backslash escapes the character after it.
std::size_t after_string(std::string_view text, std::size_t at) {
    const char quote[] = {text[at], '\\', '\0'};
    for (std::size_t next = at + 1;;) {
        next = text.find_first_of(quote, next);
        if (next == std::string_view::npos) {
            return next;
        }
        if (text[next] != '\\') {
            return next + 1;
        }
        next += 2;
        if (next > text.size()) {
            return std::string_view::npos;
        }
    }
}

// Follows the statements at the top level: whether every one is "Name = {}".
class SkeletonWatch {
  public:
    void see(char token) {
        static constexpr char pattern[] = {'n', '=', '{', '}'};
        if (token == ';' && step_ == 0) {
            return;
        }
        if (!skeleton_ || token != pattern[step_]) {
            skeleton_ = false;
            return;
        }
        step_ = (step_ + 1) % 4;
        statements_ += step_ == 0 ? 1 : 0;
    }
    bool any() const { return seen_any_; }
    void saw_token() { seen_any_ = true; }
    bool skeleton() const { return skeleton_ && step_ == 0 && statements_ > 0; }

  private:
    std::size_t step_ = 0;
    std::size_t statements_ = 0;
    bool skeleton_ = true;
    bool seen_any_ = false;
};

}  // namespace

SettingsDamage settings_damage(std::string_view text) {
    SkeletonWatch watch;
    std::size_t depth = 0;
    char last = 0;  // the last token: 'n' a name, 's' a string, '0' a number, else itself
    const auto token = [&](char kind) {
        watch.saw_token();
        watch.see(kind);
        last = kind;
    };
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (is_space(c)) {
            ++at;
        } else if (c == '-' && at + 1 < text.size() && text[at + 1] == '-') {
            const int level =
                text.size() > at + 2 && text[at + 2] == '[' ? long_bracket_level(text, at + 2) : -1;
            if (level >= 0) {
                at = after_long_bracket(text, at + 2, level);
                if (at == std::string_view::npos) {
                    return SettingsDamage::open_comment;
                }
            } else {
                at = text.find('\n', at + 2);
            }
        } else if (c == '"' || c == '\'') {
            at = after_string(text, at);
            if (at == std::string_view::npos) {
                return SettingsDamage::open_string;
            }
            token('s');
        } else if (c == '[' && long_bracket_level(text, at) >= 0) {
            at = after_long_bracket(text, at, long_bracket_level(text, at));
            if (at == std::string_view::npos) {
                return SettingsDamage::open_long_string;
            }
            token('s');
        } else if (is_name_char(c)) {
            const bool name = is_name_start(c);
            while (at < text.size() && (is_name_char(text[at]) || text[at] == '.')) {
                ++at;
            }
            token(name ? 'n' : '0');
        } else {
            depth += c == '{' ? 1 : 0;
            depth -= c == '}' && depth > 0 ? 1 : 0;
            token(c);
            ++at;
        }
    }
    if (depth > 0) {
        return SettingsDamage::open_table;
    }
    if (last == '=') {
        return SettingsDamage::open_assignment;
    }
    if (!watch.any()) {
        return SettingsDamage::empty;
    }
    return watch.skeleton() ? SettingsDamage::skeleton : SettingsDamage::none;
}

bool cut_short(SettingsDamage damage) {
    switch (damage) {
        case SettingsDamage::open_string:
        case SettingsDamage::open_long_string:
        case SettingsDamage::open_comment:
        case SettingsDamage::open_table:
        case SettingsDamage::open_assignment:
            return true;
        default:
            return false;
    }
}

std::string_view damage_text(SettingsDamage damage) {
    switch (damage) {
        case SettingsDamage::none:
            return "is sound";
        case SettingsDamage::empty:
            return "is empty";
        case SettingsDamage::skeleton:
            return "holds only empty tables";
        case SettingsDamage::open_string:
            return "ends inside a string";
        case SettingsDamage::open_long_string:
            return "ends inside a long string";
        case SettingsDamage::open_comment:
            return "ends inside a comment";
        case SettingsDamage::open_table:
            return "ends inside a table";
        case SettingsDamage::open_assignment:
            return "ends before a value";
        case SettingsDamage::shrunk:
            return "shrank to less than a quarter";
    }
    return "";
}
