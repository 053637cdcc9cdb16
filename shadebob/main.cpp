/*
 * Runs shadebob::Main under RunProgram, whose result becomes the exit status.
 */
#include "common/platform.h"
#include "shadebob/shadebob.h"

int main() { return qel::RunProgram("shadebob", shadebob::Main); }
