/*
 * Builds a 300-word vocabulary from the seeded generator, then appends random Lua table lines
 * until the text reaches `bytes`.
 */
#include "support/sample_text.h"

#include <random>
#include <vector>

std::string saved_variables_text(std::size_t bytes, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::string> words;
    for (int i = 0; i < 300; ++i) {
        std::string word;
        const auto length = 2 + random() % 8;
        for (unsigned j = 0; j < length; ++j) {
            word += static_cast<char>('a' + random() % 16);
        }
        words.push_back(word);
    }
    std::string text;
    // Stops at the first line that reaches `bytes`, so the result can exceed it by up to one line.
    while (text.size() < bytes) {
        text += "[\"" + words[random() % words.size()] + "\"] = { " +
                std::to_string(random() % 100000) + ", \"" + words[random() % words.size()] +
                "\" },\n";
    }
    return text;
}
