/*
 * Runs flat::Main through RunProgram, whose result becomes the exit code.
 */
#include "common/platform.h"
#include "flat/flat.h"

int main() { return qel::RunProgram("flat", flat::Main); }
