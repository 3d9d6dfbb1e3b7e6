#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/shell/WholeLineOutput.h"

// What a WholeLineBuffer hands on: each piece, and the flushes. The buffer
// calls its target under its own lock, so this needs none; a test reads it
// once the writers are done. While `failing`, each write and flush fails and
// nothing is taken.
struct Handed {
    std::vector<std::string> writes;
    int flushes = 0;
    bool failing = false;

    WholeLineBuffer::Target target()
    {
        return {[this](std::string_view text) {
                    if (!failing) {
                        writes.emplace_back(text);
                    }
                    return !failing;
                },
                [this] {
                    if (!failing) {
                        ++flushes;
                    }
                    return !failing;
                }};
    }
};
