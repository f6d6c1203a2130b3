// Reads, writes and copies at absolute offsets: the steps that every edit of
// a file in place is made of.
#pragma once

#include <cstdint>

// Each of these seeks first and then reads or writes exactly count bytes.
// They return 1, or FLT_READ_FAILED (the read functions) or
// FLT_WRITE_FAILED (the write functions) when the seek or the transfer
// fails or comes up short.
int32_t gifReadAt(int32_t file, uint32_t offset, uint8_t* bytes, uint32_t count);
int32_t gifWriteAt(int32_t file, uint32_t offset, const uint8_t* bytes, uint32_t count);

// Cuts the file at offset: the kernel treats a write of 0 bytes as a cut.
int32_t gifCutAt(int32_t file, uint32_t offset);

// Copies length bytes from offset from to the lower offset to, front first,
// through buffer, which holds bufferBytes bytes. The two ranges may overlap
// because every byte is read before a later write can reach it. Returns 1,
// FLT_READ_FAILED or FLT_WRITE_FAILED; after a failure the bytes before the
// failing piece have already been copied.
int32_t gifCopyDown(int32_t file, uint32_t from, uint32_t to, uint32_t length, uint8_t* buffer,
                    uint32_t bufferBytes);

// Copies length bytes from offset from to the higher offset to, back first,
// through buffer, which holds bufferBytes bytes, so that the two ranges may
// overlap. Returns 1, FLT_READ_FAILED or FLT_WRITE_FAILED. *copied, when
// given, receives how many bytes at the range's end reached their new place
// before a failure; a piece whose write failed is put back where it was
// read, since a short write may have reached its old place, so the bytes not
// yet copied are all where they were.
int32_t gifCopyUp(int32_t file, uint32_t from, uint32_t to, uint32_t length, uint8_t* buffer,
                  uint32_t bufferBytes, uint32_t* copied = nullptr);

// Writes count zero bytes at offset (the file's end, to grow it) through
// buffer, which holds bufferBytes bytes and is overwritten. Returns 1 or
// FLT_WRITE_FAILED.
int32_t gifWriteZeros(int32_t file, uint32_t offset, uint32_t count, uint8_t* buffer,
                      uint32_t bufferBytes);

// Closes file, which an edit has changed, and returns the edit's result.
// The close is what makes the edit last; when it cannot, the kernel has put
// the file back, so a result that reported success (1, or 0) becomes
// FLT_WRITE_FAILED. A failure the edit reported is returned as it is.
int32_t gifCloseEdited(int32_t file, int32_t result);
