#pragma once

// The store tests replace ftruncate, so that a test can make cutting a file back fail, as it
// can on a real disk (an I/O error, a file system that refuses), and count the failures.

namespace filefaults {

// While on, every ftruncate fails with EIO.
void failTruncation(bool on);
// ftruncate calls failed so far.
int truncationsFailed();

} // namespace filefaults
