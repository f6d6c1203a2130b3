// Descriptors of files open for reading, shared by the read-only handles of
// one file in this process. A host that holds a file open while the filter
// opens it by name for every page then costs one look at the name per page,
// where an open of its own would cost an open, a status and a close: the
// name is looked up, and when it names a file that a read-only handle has
// open (the same volume and identity, which no other file can have while
// that descriptor holds it), the new handle reads through that descriptor.
// Every handle keeps its own position and buffer and reads at an offset,
// so sharing changes nothing that a handle reads.
#pragma once

#include "kernel/system.h"

namespace zxkrn {

// Offers descriptor, just opened for reading on the file that file
// describes, to later opens of that file. Returns whether it is shared: it
// is not when the table of shared descriptors is full. A shared descriptor
// is closed by releaseDescriptor, one that is not by its owner. The
// functions here take no lock; any thread may call them at any time.
bool shareDescriptor(int descriptor, const FileStatus& file);

// Returns a shared descriptor of the regular file that file describes,
// counting one more user of it, or -1 when none is shared (or none is
// found while other threads share and release descriptors at once).
int borrowDescriptor(const FileStatus& file);

// Counts one user fewer of a shared descriptor of file, and closes it when
// that was the last. Returns close's result, or 0 while others use it.
int releaseDescriptor(int descriptor, const FileStatus& file);

// Tells whether any descriptor is shared, so that an open which could
// borrow none makes no look at the name first.
bool anyDescriptorShared();

} // namespace zxkrn
