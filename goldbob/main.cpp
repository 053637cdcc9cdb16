/*
 * Hands goldbob::Main to RunProgram and returns its result as exit status.
 */
#include "common/platform.h"
#include "goldbob/goldbob.h"

int main() { return qel::RunProgram("goldbob", goldbob::Main); }
