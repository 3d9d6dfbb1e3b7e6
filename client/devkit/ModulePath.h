#pragma once

#include <string>

namespace varnel::path {

// The directory that holds the running program file (the executable's path
// without its last component), resolved through /proc/self/exe; empty when
// it cannot be read.
std::string getModulePath();

}  // namespace varnel::path
