// How fast a job's output gets through the relay that prints it, against a
// plain read-and-write loop copying the same bytes from pipe to pipe, measured
// in the same run. Lines, counted with their end, of 2 bytes (`yes`), of 101
// bytes, of 64 KiB, and of the longest line printed whole, 64 KiB and its end
// (65537 bytes: a block of it is larger than a pipe holds, so its write waits
// for the reader to take some of it, where a plain copy's does not).
//
// A producer thread writes the lines into a job's pipe, 8 KiB a write as a
// coreutils filter does; a consumer thread reads the other end of the output
// pipe, as `cat > /dev/null` would. The relay prints to that pipe through a C
// stream and a whole line buffer, as to kitsh's standard output. Rounds of
// the two alternate; each line gives the medians of the wall time and of the
// process's CPU time (all three threads), and "ratio <lines> <relay/copy>".
//
//   build/bench/job_output_relay [--megabytes N] [--rounds N] [--lines 2|101|65536|65537]

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/spdlog.h>

#include "cli/shell/JobOutputRelay.h"
#include "cli/shell/WholeLineOutput.h"
#include "client/link/Descriptor.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kProducerWrite = 8192;
constexpr std::size_t kConsumerRead = 131072;  // as cat reads

struct Lines {
    const char* name;
    std::size_t length;  // with its end
};

struct Pipe {
    explicit Pipe(int readFlags)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            std::perror("pipe2");
            std::exit(1);
        }
        readEnd.reset(fds[0]);
        writeEnd.reset(fds[1]);
        fcntl(readEnd.get(), F_SETFL, readFlags);
    }
    Descriptor readEnd;
    Descriptor writeEnd;
};

// Lines of `length` bytes, `total` bytes of them in all, as one text that the
// producer writes from: whole periods of lines, and one write more to wrap.
class Text {
public:
    Text(std::size_t length, std::size_t total) : total_(total)
    {
        std::string line(length - 1, 'y');
        line += '\n';
        while (period_.size() < (1u << 20)) {
            period_ += line;
        }
        periodSize_ = period_.size();
        period_ += period_.substr(0, kProducerWrite);
    }

    // Writes the whole text to `fd`, then closes it.
    void produce(Descriptor fd) const
    {
        std::size_t written = 0;
        while (written < total_) {
            const std::size_t size = std::min(kProducerWrite, total_ - written);
            const ssize_t count = ::write(fd.get(), period_.data() + written % periodSize_, size);
            if (count <= 0) {
                std::perror("producer write");
                std::exit(1);
            }
            written += static_cast<std::size_t>(count);
        }
    }

    std::size_t total() const { return total_; }

private:
    std::size_t total_;
    std::string period_;
    std::size_t periodSize_ = 0;
};

// Reads `fd` until `total` bytes have come.
void consume(int fd, std::size_t total)
{
    std::vector<char> buffer(kConsumerRead);
    std::size_t got = 0;
    while (got < total) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count <= 0) {
            std::fprintf(stderr, "consumer: the output ended after %zu of %zu bytes\n", got, total);
            std::exit(1);
        }
        got += static_cast<std::size_t>(count);
    }
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Timing {
    double wall = 0;
    double cpu = 0;
};

// What moves a job's bytes from its pipe's read end to the output pipe's
// write end: started by the call, ended by the call it returns, once all the
// bytes have come out.
using Pass = std::function<std::function<void()>(Descriptor jobRead, Descriptor outputWrite)>;

// One round: the producer writes into a job's pipe, `pass` moves its bytes
// to the output pipe, and the consumer reads them all.
Timing runRound(const Text& text, int jobReadFlags, const Pass& pass)
{
    Pipe job(jobReadFlags);
    Pipe output(0);
    const double cpuStart = cpuSeconds();
    const auto start = Clock::now();
    std::thread consumer(consume, output.readEnd.get(), text.total());
    std::thread producer(&Text::produce, &text, std::move(job.writeEnd));
    const std::function<void()> end = pass(std::move(job.readEnd), std::move(output.writeEnd));
    consumer.join();
    producer.join();
    const Timing timing{std::chrono::duration<double>(Clock::now() - start).count(), cpuSeconds() - cpuStart};
    end();
    return timing;
}

// A plain read-and-write loop.
void copy(Descriptor from, Descriptor to)
{
    std::vector<char> buffer(JobOutputRelay::kLongestLine);
    while (true) {
        const ssize_t count = ::read(from.get(), buffer.data(), buffer.size());
        if (count <= 0) {
            return;
        }
        for (ssize_t done = 0; done < count;) {
            const ssize_t written = ::write(to.get(), buffer.data() + done, static_cast<std::size_t>(count - done));
            if (written <= 0) {
                std::perror("copy write");
                std::exit(1);
            }
            done += written;
        }
    }
}

std::function<void()> copied(Descriptor from, Descriptor to)
{
    auto thread = std::make_shared<std::thread>(copy, std::move(from), std::move(to));
    return [thread] { thread->join(); };
}

// The relay, printing to a C stream on the output pipe as to standard output.
struct Relayed {
    explicit Relayed(Descriptor to) : file(fdopen(to.release(), "w")) {}
    ~Relayed()
    {
        relay.stop();
        std::fclose(file);
    }

    std::FILE* file;
    WholeLineBuffer buffer{file};
    std::ostream out{&buffer};
    JobOutputRelay relay;
};

std::function<void()> relayed(Descriptor from, Descriptor to)
{
    auto relayed = std::make_shared<Relayed>(std::move(to));
    relayed->relay.follow(std::move(from), relayed->out);
    return [relayed]() mutable { relayed.reset(); };
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    spdlog::set_level(spdlog::level::off);
    std::size_t megabytes = 500;
    int rounds = 7;
    const char* only = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--megabytes") == 0) {
            megabytes = std::strtoul(argv[i + 1], nullptr, 10);
        } else if (std::strcmp(argv[i], "--rounds") == 0) {
            rounds = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--lines") == 0) {
            only = argv[i + 1];
        }
    }
    const Lines shapes[] = {
        {"2", 2},
        {"101", 101},
        {"65536", JobOutputRelay::kLongestLine},
        {"65537", JobOutputRelay::kLongestLine + 1},
    };
    std::printf("%zu MB of lines a round, %d rounds of each, medians\n", megabytes, rounds);
    std::printf("%-8s %10s %10s %10s %10s\n", "lines", "copy s", "relay s", "copy cpu", "relay cpu");
    for (const Lines& lines : shapes) {
        if (only != nullptr && std::strcmp(only, lines.name) != 0) {
            continue;
        }
        const Text text(lines.length, megabytes * 1000000 / lines.length * lines.length);
        std::vector<double> copyWall, relayWall, copyCpu, relayCpu;
        for (int r = 0; r < rounds; ++r) {
            const Timing byCopy = runRound(text, 0, copied);
            const Timing byRelay = runRound(text, O_NONBLOCK, relayed);
            copyWall.push_back(byCopy.wall);
            copyCpu.push_back(byCopy.cpu);
            relayWall.push_back(byRelay.wall);
            relayCpu.push_back(byRelay.cpu);
        }
        std::printf("%-8s %10.3f %10.3f %10.3f %10.3f\n", lines.name, median(copyWall), median(relayWall),
                    median(copyCpu), median(relayCpu));
        std::printf("ratio %s %.2f\n", lines.name, median(relayWall) / median(copyWall));
    }
    return 0;
}
