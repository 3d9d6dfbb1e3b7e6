#pragma once

// The program's standard streams: each of them is open before the program
// opens anything else, and output that cannot be written is no success.

// The exit status of an error that escaped, shown as 255.
constexpr int ESCAPED_ERROR_STATUS = -1;

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed (for
// reading on 0, for writing on 1 and 2), so that no file, socket or port
// opened later takes a standard stream's number: a closed input then reads as
// the end of input, and what is written to a closed output is discarded.
// Ends the program with ESCAPED_ERROR_STATUS when /dev/null cannot be opened.
// To be called before anything else opens a descriptor.
void openClosedStandardStreams();

// Notes that writing standard output failed with `error` (an errno value).
// The first failure is said on standard error, with the system's reason; the
// ones after it are not. Any thread may call it.
void reportStandardOutputFailure(int error);

// Whether reading std::cin stopped on a read error (standard input a
// directory, say) rather than at the end of the input. Both leave std::cin
// failed at its end alike; the C stream stdin, which it reads through, keeps
// the error apart.
bool standardInputReadFailed();

// Says on standard error that reading standard input failed with `error` (an
// errno value), with the system's reason.
void reportStandardInputFailure(int error);

// The exit status of a run that returned `status`, once what standard output
// still holds has been written: ESCAPED_ERROR_STATUS when writing standard
// output failed at any time and the run itself succeeded (status 0); a run
// that failed keeps its own status.
int exitStatusAfterOutput(int status);
