#pragma once

#include <cstddef>

// The constant translation table generated at build time from translations/<code>.tsv.
namespace tavlo::translations {

struct Entry
{
    const char* key;
    const char* text;
};

struct Language
{
    const char* code;
    const Entry* entries;
    std::size_t count;
};

extern const Language kLanguages[];
extern const std::size_t kLanguageCount;

} // namespace tavlo::translations
