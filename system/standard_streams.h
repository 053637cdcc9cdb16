// The standard descriptors of a command that prints what it did: held open, so that no file
// the command opens takes a closed one's number, and standard output checked at the end, so
// that output that could not be written fails the command instead of passing for done.
#pragma once

namespace qel {

// Standard input, output and error that are closed are each taken by /dev/null, opened read
// only: what is written to them still fails, but nothing meant for the terminal can end up
// in a file opened later under their numbers.
void HoldStandardDescriptors();

// Flushes standard output: 0, or the errno of the write that failed (EIO when none is known).
int FlushStandardOutput();

}  // namespace qel
