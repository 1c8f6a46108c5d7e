/*
 * Makes repeatable test data from a seed: random pieces are appended until there is enough, and
 * the result is cut to exactly `count` bytes.
 */
#include "tests/support/sample_data.h"

#include <random>

#include "tests/support/call.h"

namespace test {

// The bound of each draw is itself random, which favours early words: the first of the 40 comes up
// about once in nine draws, the last once in 1600.
std::string prose(std::size_t count, u64 seed) {
    static constexpr const char* words[] = {
        "the",    "of",     "and",    "to",    "a",       "in",     "that",    "it",        "is",       "was",
        "for",    "on",     "with",   "as",    "they",    "at",     "be",      "this",      "from",     "have",
        "line",   "signal", "answer", "call",  "between", "before", "through", "telephone", "exchange", "another",
        "number", "sound",  "never",  "again", "morning", "wire",   "voice",   "distance,", "listen.",  "quiet.\r\n"};
    std::mt19937_64 random(seed);
    std::string text;
    while (text.size() < count) (text += words[random() % (1 + random() % std::size(words))]) += ' ';
    return text.substr(0, count);
}

std::string runs(std::size_t count, u64 seed) {
    std::mt19937_64 random(seed);
    std::string bytes;
    while (bytes.size() < count) {
        const char byte = static_cast<char>(random());
        // Skipping '+' keeps the +++ of an escape out of the runs.
        if (byte != '+') bytes.append(1 + random() % (random() % 2 ? 6 : 600), byte);
    }
    return bytes.substr(0, count);
}

std::string mixed_data(std::size_t count, std::size_t stretch, u64 seed) {
    std::string bytes;
    for (u64 round = 1000 * seed; bytes.size() < count; ++round) {
        // The round is both seed and variation in length: seed 1 and stretch 100 start with 130
        // bytes of each kind, as 1000 % 97 is 30.
        for (auto kind : {prose, random_bytes, runs}) bytes += kind(stretch + round % 97, round);
    }
    return bytes.substr(0, count);
}

}  // namespace test
