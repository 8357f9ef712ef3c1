/*
 * Passes the arguments to kelpo::run, whose result becomes the exit code.
 */
#include "shell/run.hpp"

int main(int argc, char** argv) { return kelpo::run(argc, argv); }
