#pragma once

#include <streambuf>
#include <string>
#include <vector>

// A stream buffer with no buffer of its own, like standard output synced with
// stdio: every character put reaches overflow() and every block written
// xsputn(), each kept here as one write. Shows how many pieces a writer hands
// to its stream, which is where text from another thread could come between.
class WriteRecorder : public std::streambuf {
public:
    std::vector<std::string> writes;
    int flushes = 0;

protected:
    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        writes.emplace_back(text, static_cast<std::size_t>(count));
        return count;
    }

    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            writes.emplace_back(1, traits_type::to_char_type(c));
        }
        return traits_type::not_eof(c);
    }

    int sync() override
    {
        ++flushes;
        return 0;
    }
};
