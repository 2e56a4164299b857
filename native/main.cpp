// Vantly's entry point: everything happens in run().
#include "shell/run.h"

int main() { return vantly::run(); }
