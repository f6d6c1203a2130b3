/*
 * Test controls of the kernel: fault injection and accounting. Only the
 * tests' kernel has them (the library zxkrn13n_testing, built with the tests,
 * the fuzz targets and the benchmarks and never installed); the product
 * kernel neither exports nor counts anything of this. Inert unless armed;
 * every control counts from the moment it is armed. Process-wide: tests
 * that arm them run one at a time.
 */
#ifndef ZXGIF_KERNEL_TESTING_H
#define ZXGIF_KERNEL_TESTING_H

#include <stdint.h>

#include "zxgif/kernel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KrnTestCounters {
    /* Live resources now. */
    int64_t liveBlocks; /* krnMemAlloc/Realloc/AllocZeroed and krnAllocBlock blocks */
    int64_t openFiles;
    int64_t liveBitmaps;  /* bitmap storage */
    int64_t livePalettes; /* palette handles */
    /* Calls since the last krnTestReset. */
    int64_t allocations; /* every allocation attempt, reallocations included */
    int64_t reads;       /* krnFileRead calls */
    int64_t writes;      /* krnFileWrite calls */
    int64_t seeks;       /* krnFileSeek calls */
    int64_t opens;       /* krnFileOpen calls */
    int64_t bytesRead;
    int64_t bytesWritten;
    /* System calls the kernel made for those, since the last krnTestReset. */
    int64_t systemReads;
    int64_t systemWrites;
    int64_t systemSeeks;
    /* The undo journal's writes and bytes, and the syncs to disk of files
     * and journals, since the last krnTestReset. */
    int64_t journalWrites;
    int64_t journalBytes;
    int64_t syncs;
    /* Bytes of the live memory blocks now, and the most that were live at
     * once since the last krnTestReset (bitmap storage not included). */
    int64_t liveBytes;
    int64_t peakBytes;
} KrnTestCounters;

/* Disarms every control and zeroes the call counts (live counts stay). */
ZXKRN_API void krnTestReset(void);
ZXKRN_API void krnTestCounters(KrnTestCounters* counters);

/* The nth allocation from now (1 = the next) fails; 0 disarms. */
ZXKRN_API void krnTestFailAllocation(int64_t n);
/* The nth krnFileRead from now comes back short (half the bytes asked for,
 * rounded down), or fails with -1 when fail is nonzero; 0 disarms. */
ZXKRN_API void krnTestShortRead(int64_t n, int32_t fail);
/* A failing device: writes fail (-1, or short) once this many bytes in all
 * have been written from now; -1 disarms. */
ZXKRN_API void krnTestFailWritesAfter(int64_t bytes);
/* A full disk: no file can grow beyond this many bytes (a write past it is
 * short; writes inside the file still succeed); -1 disarms. This fault and
 * the failing device model the edited file's own writes: an undo journal and
 * the roll-back of a failed edit are not subject to them. */
ZXKRN_API void krnTestLimitFileSize(int64_t bytes);
/* The nth sync to disk from now (of an undo journal, of an edited file at
 * close, of a folder) fails as a disk that reports an error would; 0
 * disarms. Syncs that krnTestSyncs(0) only counts fail too. */
ZXKRN_API void krnTestFailSync(int64_t n);
/* The nth krnFileOpen from now fails; 0 disarms. */
ZXKRN_API void krnTestFailOpen(int64_t n);
/* A crash: the process kills itself with SIGKILL (on Windows, terminates
 * with exit code 137) right after the nth change from now that the kernel
 * makes on disk: a file write or cut, a write or sync of an undo journal, a
 * file's sync, a journal's removal. 0 disarms. */
ZXKRN_API void krnTestCrashAfterChanges(int64_t n);
/* A power loss: right after the nth change from now (counted as
 * krnTestCrashAfterChanges counts them), every file the kernel wrote or cut
 * since its last sync is made what a disk that loses power could leave:
 * each 512-byte sector written since holds its new bytes, its bytes at the
 * sync, or noise where it was written, and the file has its length at the
 * sync or now, as drawn from seed; then the process ends as in a crash.
 * Files are followed from the moment this is armed; a sync that
 * krnTestSyncs(0) only counts is taken as made. The folders' entries (a
 * journal's name made or removed) are not part of it. 0 disarms. */
ZXKRN_API void krnTestPowerCutAfterChanges(int64_t n, uint32_t seed);
/* Points at which krnTestPauseAt stops the kernel. An open that finds a
 * journal beside its file stops: */
enum {
    KRN_PAUSE_JOURNAL_FOUND = 1,   /* before it takes the file's lock */
    KRN_PAUSE_FILE_LOCKED = 2,     /* holding the lock, before it looks at the journal again */
    KRN_PAUSE_JOURNAL_CHECKED = 3, /* the journal found to be this file's, before the roll-back */
    KRN_PAUSE_ROLLED_BACK = 4,     /* the file put back, before the journal is removed */
    /* A handle opened for update, before its first change (the journal not
     * yet made): an edit between finding its page and changing the file. */
    KRN_PAUSE_FIRST_CHANGE = 5,
    /* An open for update or creation, the file opened, before it takes the
     * file's lock: another writer may still change the file. */
    KRN_PAUSE_OPENED = 6
};
/* The next time a thread of this process reaches point, the kernel makes
 * the empty file signal and waits until it is gone (a test removes it to
 * let the kernel go on), for at most 60 seconds; then the control is
 * disarmed. signal NULL disarms. A test in another process sees the pause
 * begin when signal appears. */
ZXKRN_API void krnTestPauseAt(int32_t point, const char* signal);
/* Whether the kernel's syncs to disk are made (1, the default) or only
 * counted (0); returns the setting it replaces, and krnTestReset leaves it.
 * A test cannot lose power, and the undo journal behaves the same either
 * way: a sweep of thousands of edits need not wait for the disk. */
ZXKRN_API int32_t krnTestSyncs(int32_t reachTheDisk);
/* The shortest distance (in bytes) of a move whose moved bytes the undo
 * journal points at instead of keeping them; 0 restores the kernel's own
 * (4 MiB), a value below 128 KiB sets 128 KiB. Returns the setting it
 * replaces (0 for the kernel's own); krnTestReset leaves it. Tests set it to
 * reach the copies' code with small files; bench_journal measures both ways
 * at one distance. */
ZXKRN_API int64_t krnTestCopyDistance(int64_t bytes);

#ifdef __cplusplus
}
#endif

#endif
