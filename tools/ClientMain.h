// The client as a function of its arguments, for the program and for the fuzz target that
// drives it in-process.
#pragma once

namespace kvclient {

// Runs one command line (UTF-8 arguments, argv[0] the program) and returns the exit
// status: 0 success, 1 failure, 2 usage error. Everything is printed on std::cout and
// std::cerr.
int RunClient(int argc, char** argv);

}  // namespace kvclient
