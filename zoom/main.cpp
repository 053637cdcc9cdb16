/*
 * Hands zoom::Main to the shared runner, whose result becomes the exit status.
 */
#include "common/platform.h"
#include "zoom/zoom.h"

int main() { return qel::RunProgram("zoom", zoom::Main); }
