#include "game/settings_damage.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace {

// What a byte can begin, looked up once per token rather than tested case by case.
enum Class : unsigned char { other, space, name, digit };

constexpr std::array<Class, 256> classes = [] {
    std::array<Class, 256> table{};
    for (const char c : {' ', '\t', '\r', '\n', '\f', '\v'}) {
        table[static_cast<unsigned char>(c)] = space;
    }
    for (int c = 'a'; c <= 'z'; ++c) {
        table[static_cast<std::size_t>(c)] = name;
        table[static_cast<std::size_t>(c - 'a' + 'A')] = name;
    }
    table['_'] = name;
    for (int c = '0'; c <= '9'; ++c) {
        table[static_cast<std::size_t>(c)] = digit;
    }
    return table;
}();

Class class_of(char c) {
    return classes[static_cast<unsigned char>(c)];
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
// closes. A backslash escapes the character after it, so a quote closes the string when an even
// number of backslashes stands right before it.
std::size_t after_string(std::string_view text, std::size_t at) {
    for (std::size_t next = at + 1;; ++next) {
        next = text.find(text[at], next);
        if (next == std::string_view::npos) {
            return next;
        }
        std::size_t backslashes = 0;
        while (text[next - 1 - backslashes] == '\\') {
            ++backslashes;
        }
        if (backslashes % 2 == 0) {
            return next + 1;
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
    // Whether the statements seen so far may still all be "Name = {}".
    bool possible() const { return skeleton_; }
    void saw_token() { seen_any_ = true; }
    bool skeleton() const { return skeleton_ && step_ == 0 && statements_ > 0; }

  private:
    std::size_t step_ = 0;
    std::size_t statements_ = 0;
    bool skeleton_ = true;
    bool seen_any_ = false;
};

}  // namespace

namespace {

// The bytes that begin something the damage depends on: strings, long brackets, comments and
// tables. Everything between them (names, numbers, operators, blanks) is passed over a byte at a
// time with one look-up.
constexpr std::array<bool, 256> marks = [] {
    std::array<bool, 256> table{};
    for (const char c : {'"', '\'', '[', '-', '{', '}'}) {
        table[static_cast<unsigned char>(c)] = true;
    }
    return table;
}();

class Scan {
  public:
    explicit Scan(std::string_view text) : text_(text) {}

    SettingsDamage run() {
        // Token by token while the file may still be empty tables only, then mark to mark.
        while (at_ < text_.size() && watch_.possible()) {
            if (const auto damage = token_step()) {
                return *damage;
            }
        }
        while (at_ < text_.size()) {
            std::size_t next = at_;
            while (next < text_.size() && !marks[static_cast<unsigned char>(text_[next])]) {
                ++next;
            }
            note_gap(next);
            at_ = next;
            if (at_ < text_.size()) {
                if (const auto damage = mark_step()) {
                    return *damage;
                }
            }
        }
        if (depth_ > 0) {
            return SettingsDamage::open_table;
        }
        if (last_ == '=') {
            return SettingsDamage::open_assignment;
        }
        if (!watch_.any()) {
            return SettingsDamage::empty;
        }
        return watch_.skeleton() ? SettingsDamage::skeleton : SettingsDamage::none;
    }

  private:
    void token(char kind) {
        watch_.saw_token();
        watch_.see(kind);
        last_ = kind;
    }

    // The last thing before `end` that is not blank, in the stretch since the last mark.
    void note_gap(std::size_t end) {
        for (std::size_t at = end; at > at_; --at) {
            if (class_of(text_[at - 1]) != space) {
                last_ = text_[at - 1];
                return;
            }
        }
    }

    // A comment, string or long bracket at `at_`; nothing when it closes.
    std::optional<SettingsDamage> skip_enclosed() {
        const char c = text_[at_];
        if (c == '-') {
            const int level = text_.size() > at_ + 2 && text_[at_ + 2] == '['
                                  ? long_bracket_level(text_, at_ + 2)
                                  : -1;
            at_ = level >= 0 ? after_long_bracket(text_, at_ + 2, level)
                             : std::min(text_.find('\n', at_ + 2), text_.size());
            return at_ == std::string_view::npos ? std::optional(SettingsDamage::open_comment)
                                                 : std::nullopt;
        }
        at_ = c == '[' ? after_long_bracket(text_, at_, long_bracket_level(text_, at_))
                       : after_string(text_, at_);
        if (at_ == std::string_view::npos) {
            return c == '[' ? SettingsDamage::open_long_string : SettingsDamage::open_string;
        }
        return std::nullopt;
    }

    bool encloses() const {
        const char c = text_[at_];
        return c == '"' || c == '\'' || (c == '[' && long_bracket_level(text_, at_) >= 0) ||
               (c == '-' && at_ + 1 < text_.size() && text_[at_ + 1] == '-');
    }

    std::optional<SettingsDamage> mark_step() {
        const char c = text_[at_];
        if (encloses()) {
            const bool comment = c == '-';
            if (const auto damage = skip_enclosed()) {
                return damage;
            }
            last_ = comment ? last_ : 's';
            return std::nullopt;
        }
        depth_ += c == '{' ? 1 : 0;
        depth_ -= c == '}' && depth_ > 0 ? 1 : 0;
        last_ = c;
        ++at_;
        return std::nullopt;
    }

    std::optional<SettingsDamage> token_step() {
        const char c = text_[at_];
        const Class kind = class_of(c);
        if (kind == space) {
            ++at_;
        } else if (kind != other) {
            // Numbers take their dot and exponent with them, names their fields.
            while (at_ < text_.size() && (class_of(text_[at_]) == name ||
                                          class_of(text_[at_]) == digit || text_[at_] == '.')) {
                ++at_;
            }
            token(kind == name ? 'n' : '0');
        } else if (encloses()) {
            const bool comment = c == '-';
            if (const auto damage = skip_enclosed()) {
                return damage;
            }
            if (!comment) {
                token('s');
            }
        } else {
            depth_ += c == '{' ? 1 : 0;
            depth_ -= c == '}' && depth_ > 0 ? 1 : 0;
            token(c);
            ++at_;
        }
        return std::nullopt;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t depth_ = 0;
    char last_ = 0;  // the last token: 'n' a name, '0' a number, 's' a string, else itself
    SkeletonWatch watch_;
};

}  // namespace

SettingsDamage settings_damage(std::string_view text) {
    return Scan(text).run();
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
