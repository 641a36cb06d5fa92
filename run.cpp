// Entry point of the Plumbline executable.
#include "main.h"

int main() { return plumbline::main(); }
