// Vantly's entry point: everything happens in run().
#include <string>
#include <vector>

#include "shell/run.h"

int main(int argc, char** argv) { return vantly::run(std::vector<std::string>(argv + 1, argv + argc)); }
