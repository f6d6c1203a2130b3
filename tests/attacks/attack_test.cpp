// Attacks on the undo journal and the edit's lock, by another user and by
// bad luck, each a case of one table: a user who plants files in a shared
// folder, a file replaced under a journal, a reader and an editor racing,
// two editors racing, FIFOs, journals that cannot be applied, folders that
// refuse a journal. Each case runs the tool (or the kernel) as a user would
// and ends with the files byte for byte as the journal's rules say, no hang,
// and the tool's message. The cases run as root and as the user nobody:
// run as another user they cannot, and say so.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kernel/journal_format.h"
#include "kernel/testing.h"
#include "png_oracle.h"
#include "support/files.h"
#include "support/gif_builder.h"
#include "support/os_faults.h"
#include "support/test_names.h"
#include "tool_runner.h"
#include "zxgif/filter.h"
#include "zxgif/kernel.h"

namespace zxtest {
namespace {

namespace fs = std::filesystem;

// Runs a table of cases as one parameterized test. A case puts files in a folder that anyone may
// write, places a genuine or a forged undo journal beside them or holds a file open, then runs the
// tool or opens the file through the kernel and compares bytes, journal and message. Genuine
// journals come from an edit whose process exits before closing; forged ones reuse such a
// journal's header, so that they differ from a real one in a chosen respect. Cases that need two
// processes at a definite moment fork and meet over signal files: one that appears means the child
// waits, and removing it lets the child go on.
constexpr uid_t kNobody = 65534;

// A GIF of four small pages; seed makes files that differ.
Bytes smallGif(uint32_t seed)
{
    GifBuilder gif;
    // The low three bits of 0xF2 are 2, which in a GIF screen descriptor means a global table of
    // 2^(2+1) = 8 colours, so the flags and colorTable(8) must change together.
    gif.header(16, 16, 0xF2).colorTable(8);
    for (uint32_t page = 0; page < 4; ++page) {
        Bytes indices(256);
        // Pixel i gets colour (i * (seed + page) + seed) % 8: with seed 1, page 0 runs 1, 2, 3, 4
        // and page 1 runs 1, 3, 5, 7. Seeds that differ by a multiple of 8 give the same picture,
        // so a case that needs two different files must not use, say, 1 and 9.
        for (size_t i = 0; i < indices.size(); ++i)
            indices[i] = uint8_t((i * (seed + page) + seed) % 8);
        gif.image(0, 0, 16, 16, indices, 3);
    }
    return gif.trailer().bytes;
}

std::string journalOf(const std::string& path)
{
    // The journal lies in the file's own folder, so whoever may write that folder can put
    // something at this name, and a folder that refuses new entries refuses the journal too.
    return path + zxkrn::kJournalSuffix;
}

bool exists(const std::string& path)
{
    // The status is the link's own, not its target's, so a symbolic link counts as existing even
    // when it leads nowhere.
    return fs::exists(fs::symlink_status(path));
}

void own(const std::string& path, uid_t user)
{
    // lchown changes a link itself rather than what it leads to. The assertion returns from this
    // helper only: the failure is recorded, but the calling case runs on.
    ASSERT_EQ(lchown(path.c_str(), user, user), 0) << path;
}

// A record of a journal an attacker makes: kept bytes, or a copy.
struct ForgedRecord {
    // The length in the head must agree with the bytes below; keptRecord sees to that. A copy
    // record carries no bytes, only its offsets and length.
    zxkrn::RecordHead head;
    Bytes bytes; // a kept record's
};

// A journal made as the kernel makes one, from the header of a real journal
// of the file (its identity, birth and nonce), with a length of the
// attacker's (-1: the real one) and the attacker's records.
Bytes forgeJournal(const Bytes& real, const std::string& file, int64_t originalLength,
                   const std::vector<ForgedRecord>& records)
{
    zxkrn::JournalHeader header;
    int64_t headerBytes = 0;
    // Decoding the real header yields the fields a forgery has to share with the file, among them
    // the check value that the records' checks start from.
    EXPECT_EQ(zxkrn::decodeHeader(real.data(), int64_t(real.size()), header, headerBytes),
              zxkrn::HeaderVerdict::whole);
    // The header holds samples of the file taken at spots that depend on the length, so a forged
    // length needs them taken anew. Otherwise the samples would give the forgery away before its
    // length is ever judged.
    if (originalLength >= 0 && originalLength != header.originalLength) {
        Bytes now = readFile(file);
        header.originalLength = originalLength;
        header.samples.clear();
        // A spot beyond the file's present end yields zeros: with a claimed length of 5 GB and a
        // file of a few hundred bytes, nearly all the samples past the start are 0.
        for (const zxkrn::Spot& spot : zxkrn::sampleSpots(originalLength))
            for (int64_t i = spot.offset; i < spot.offset + spot.length; ++i)
                header.samples.push_back(i < int64_t(now.size()) ? now[size_t(i)] : 0);
    }
    Bytes out = zxkrn::encodeHeader(header);
    for (const ForgedRecord& record : records) {
        uint8_t head[zxkrn::kRecordHeadBytes];
        zxkrn::encodeRecordHead(record.head, head);
        // A record's check starts from the header's value and runs over the head and then the kept
        // bytes, in the order in which they are written. This ties the record to its journal; with
        // another start or order the record would fail its check and the case would no longer test
        // what the record says.
        zxkrn::Check check(header.check);
        check.add(head, sizeof head);
        check.add(record.bytes.data(), record.bytes.size());
        out.insert(out.end(), head, head + sizeof head);
        out.insert(out.end(), record.bytes.begin(), record.bytes.end());
        uint8_t tail[zxkrn::kRecordTailBytes];
        zxkrn::putNumber(tail, check.value());
        out.insert(out.end(), tail, tail + sizeof tail);
    }
    return out;
}

ForgedRecord keptRecord(int64_t at, const std::string& text)
{
    Bytes bytes(text.begin(), text.end());
    // The two zeros are fields that a kept record leaves unused; the copy record further down
    // fills them with its source offset and a further number.
    return {{zxkrn::RecordKind::kept, at, int64_t(bytes.size()), 0, 0}, bytes};
}

// The bytes of the attacker that a forged journal would write over a file.
const std::string kAttackersBytes = "NOBODY WAS HERE";

// What a child of this process running a filter edit did.
enum class Ended { finished, killed, failed };

Ended inChild(const std::function<bool()>& edit)
{
    // The edit runs in a process of its own so that it can end with the file still open, which the
    // test process could not do without ending itself.
    pid_t child = fork();
    if (child == 0) {
        // The child inherits the kernel's state from the parent at the fork, so it starts by
        // resetting the test settings.
        krnTestReset();
        krnTestSyncs(0);
        // _exit skips exit handlers and static destructors, so nothing closes the edit's file on
        // the way out and the child does not run the test program's own shutdown. The edit's
        // result survives only as the exit code: 0 for true, 1 for false.
        _exit(edit() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A death by signal is asked first, since the exit code has a meaning only for a process that
    // exited by itself.
    if (WIFSIGNALED(status))
        return Ended::killed;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Ended::finished : Ended::failed;
}

int32_t deletePage(const std::string& path, int32_t page)
{
    // Calls the filter in this process, without the tool, so that a forked child can be paused
    // inside the delete and the expected bytes do not depend on the command line.
    DeletePageParams params{path.c_str(), page};
    return fltDeletePage(&params);
}

// Waits until a file that a paused kernel makes appears.
bool appears(const std::string& signal)
{
    // Looks every 5 ms for about 30 seconds, 6000 times at most. The limit turns a child that
    // never reaches its pause into a failed assertion instead of a test that waits for good.
    for (int waited = 0; waited < 30000; waited += 5) {
        if (exists(signal))
            return true;
        usleep(5000);
    }
    return false;
}

// Declared ahead because the two types need each other: an Attack's function takes the fixture,
// and the fixture takes an Attack as its parameter.
class Attacks;

// One row of the table. The name serves for messages and, through caseName, for the test's own
// name; the function gets the running fixture and with it the shared folder and the helpers.
struct Attack {
    const char* name;
    std::function<void(Attacks&)> run;
};

// GoogleTest finds this function by its name and argument type and prints the case's name with it;
// without it the parameter would show as raw bytes.
void PrintTo(const Attack& attack, std::ostream* out)
{
    *out << attack.name;
}

// The members are public because the cases are free lambdas in a table, not members of the
// fixture, and reach everything through the reference they are given.
class Attacks : public testing::TestWithParam<Attack> {
public:
    void SetUp() override
    {
        // Giving files to another user and running as that user need root. A skip in SetUp keeps
        // the test body from running, so no case starts without the folder made below.
        if (geteuid() != 0)
            GTEST_SKIP() << "attacks by and on another user run only as root: run make test as root to run them";
        krnTestReset();
        shared = tempPath("shared");
        ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
        // The mode given to mkdir is cut by the process's umask, and chmod's is not, so the write
        // permission for everyone and the sticky bit are set here.
        ASSERT_EQ(chmod(shared.c_str(), 01777), 0); // like /tmp: anyone makes files, each removes their own
    }
    void TearDown() override { krnTestReset(); }

    // A file in the shared folder, its owner's.
    std::string put(const std::string& name, const Bytes& bytes, uid_t owner = 0)
    {
        // Writes as the test's own user first and hands the file over afterwards, so an owner
        // other than root still gets a file made by root's write.
        std::string path = shared + "/" + name;
        writeFile(path, bytes);
        own(path, owner);
        return path;
    }

    // An edit of the file whose process ends before it closes the file: the
    // file is left half-edited, with its journal. Returns the journal's bytes.
    static Bytes leaveUnfinishedEdit(const std::string& path)
    {
        EXPECT_EQ(inChild([&] {
                      // The text goes to offset 0 and covers the GIF signature. A file left like
                      // this is therefore no GIF until it is rolled back, and a reader that
                      // ignored the journal would show it at once.
                      int32_t h = krnFileOpen(path.c_str(), KRN_OPEN_READ_WRITE, KRN_PERMISSION_WRITE);
                      const char text[] = "HALF-EDITED";
                      return h >= 0 && krnFileWrite(h, text, sizeof text - 1) == int32_t(sizeof text - 1);
                  }),
                  Ended::finished);
        EXPECT_TRUE(exists(journalOf(path)));
        return readFile(journalOf(path));
    }

    // A journal exactly as the kernel would make it for the file, whose
    // records would write the attacker's bytes over the file's first ones.
    Bytes forgedJournalFor(const std::string& path, int64_t originalLength = -1)
    {
        // The order matters: the real journal is read while the edit is unfinished, then an open
        // for reading rolls the edit back. The forgery thus carries the identity of a file that
        // again has its original bytes, and the comparison with them proves the rollback before
        // the case starts.
        Bytes before = readFile(path);
        Bytes real = leaveUnfinishedEdit(path);
        int32_t h = krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ); // puts it back
        EXPECT_GE(h, 0);
        krnFileClose(h);
        EXPECT_EQ(readFile(path), before);
        // The record aims at offset 0, so a journal that is applied shows in the first 15 bytes of
        // the file.
        return forgeJournal(real, path, originalLength, {keptRecord(0, kAttackersBytes)});
    }

    // Writes bytes at path as the user nobody, who owns them then.
    void plantAsNobody(const std::string& path, const Bytes& bytes)
    {
        EXPECT_EQ(exitCodeAsUser([&] {
                      writeFile(path, bytes);
                      return 0;
                  }),
                  0);
    }

    ToolRun tool(const std::vector<std::string>& args, bool asNobody = false)
    {
        ToolOptions options;
        options.asNobody = asNobody;
        ToolRun run = runTool(args, options);
        // The check for a hang sits here so that each tool run in the cases gets it, including
        // those that expect a failure.
        EXPECT_FALSE(run.hung) << "zxgif " << args[0] << " hung";
        return run;
    }

    // The tool's one line for a failure of file.
    static std::string failure(const std::string& file, const std::string& message)
    {
        // The cases compare this with the whole error output, so a second message or a missing
        // newline fails them as well.
        return "zxgif: " + file + ": " + message + "\n";
    }

    std::string shared;
};

// The bytes the file has after the tool's delete of page 2, made on a copy.
Bytes deletedPage2(const Bytes& gif)
{
    // The delete runs on a copy that has nothing planted beside it, which gives a case the result
    // to expect when the obstacle in its way must not change the edit.
    std::string copy = tempPath("expected.gif");
    writeFile(copy, gif);
    EXPECT_EQ(deletePage(copy, 2), FLT_OK);
    return readFile(copy);
}

std::string pngPage()
{
    std::string path = tempPath("page.png");
    std::vector<std::array<uint8_t, 3>> palette;
    for (int i = 0; i < 8; ++i)
        palette.push_back({uint8_t(i * 30), uint8_t(255 - i * 30), uint8_t(i * 7)});
    // The page has the 16 by 16 size of smallGif's pages, and each pixel has index 3, the colour
    // (90, 165, 21).
    writePalettedPngFile(path, 16, 16, palette, {}, Bytes(256, 3));
    return path;
}

// An ASSERT in a case returns from its lambda, which ends the case because the test body does
// nothing after it. Names must stay distinct once caseName has converted them, since GoogleTest
// refuses duplicates.
const Attack kAttacks[] = {
    {"journal planted by another user beside a file of root's",
     [](Attacks& t) {
         Bytes gif = smallGif(1);
         std::string victim = t.put("victim.gif", gif);
         Bytes forged = t.forgedJournalFor(victim);
         // The forgery fits the file in header, checks and record; its owner is what differs from
         // a journal of root's.
         t.plantAsNobody(journalOf(victim), forged);
         ToolRun run = t.tool({"info", victim});
         EXPECT_EQ(run.status, 0) << run.err;
         EXPECT_EQ(readFile(victim), gif) << "a journal of nobody's is never applied";
         EXPECT_EQ(readFile(journalOf(victim)), forged) << "nor removed";
         // The same journal, root's own, would be applied: only its owner
         // kept the file safe.
         fs::remove(journalOf(victim));
         writeFile(journalOf(victim), forged);
         // The mode matters: the next case shows that a journal others may write is refused even
         // when its owner is right, and then this half would prove nothing.
         chmod(journalOf(victim).c_str(), 0600);
         // The applied record turns the signature GIF89a into NOBODY, so the tool now fails on a
         // file that it read a moment ago.
         EXPECT_EQ(t.tool({"info", victim}).status, 1);
         Bytes now = readFile(victim);
         EXPECT_EQ(std::string(now.begin(), now.begin() + long(kAttackersBytes.size())), kAttackersBytes);
     }},
    {"journal of the file's owner that others may write",
     [](Attacks& t) {
         Bytes gif = smallGif(2);
         std::string victim = t.put("victim.gif", gif);
         Bytes forged = t.forgedJournalFor(victim);
         writeFile(journalOf(victim), forged);
         // Owner and contents are right here, so the write permission for others is the one ground
         // for leaving the journal alone.
         chmod(journalOf(victim).c_str(), 0666);
         EXPECT_EQ(t.tool({"info", victim}).status, 0);
         EXPECT_EQ(readFile(victim), gif);
         EXPECT_EQ(readFile(journalOf(victim)), forged);
     }},
    {"journal with a second name",
     [](Attacks& t) {
         Bytes gif = smallGif(3);
         std::string victim = t.put("victim.gif", gif);
         Bytes forged = t.forgedJournalFor(victim);
         std::string elsewhere = tempPath("forged");
         writeFile(elsewhere, forged);
         chmod(elsewhere.c_str(), 0600);
         // A hard link keeps owner, mode and contents and raises the link count to 2, which leaves
         // the second name as the only difference from a journal that would be applied. Both names
         // come from tempPath, as a hard link cannot cross file systems.
         ASSERT_EQ(link(elsewhere.c_str(), journalOf(victim).c_str()), 0);
         EXPECT_EQ(t.tool({"info", victim}).status, 0);
         EXPECT_EQ(readFile(victim), gif);
     }},
    {"link to a file of root's elsewhere, with a journal naming it",
     [](Attacks& t) {
         std::string config = tempPath("config.txt");
         Bytes text(4000, 'c');
         writeFile(config, text);
         // The forgery is made for the link's target, so its identity matches the file that an
         // open through the link reaches.
         Bytes forged = t.forgedJournalFor(config);
         std::string picture = t.shared + "/picture.gif";
         EXPECT_EQ(exitCodeAsUser([&] { return symlink(config.c_str(), picture.c_str()); }), 0);
         // The journal goes beside the link, in the folder where nobody may write, and not beside
         // the target.
         t.plantAsNobody(journalOf(picture), forged);
         ToolRun run = t.tool({"info", picture});
         EXPECT_EQ(run.err, Attacks::failure(picture, "not a GIF file"));
         EXPECT_EQ(readFile(config), text) << "the link's target is not written";
         EXPECT_TRUE(exists(journalOf(picture)));
     }},
    {"journal left by a killed edit, another file then copied to its name",
     [](Attacks& t) {
         // rm and cp (ext4 gives the new file the freed inode), or cp onto
         // the file (the same inode, other bytes).
         for (bool removedFirst : {true, false}) {
             SCOPED_TRACE(removedFirst ? "removed first" : "copied over it");
             std::string path = t.put(removedFirst ? "removed.gif" : "kept.gif", smallGif(4));
             Bytes journal = t.leaveUnfinishedEdit(path);
             Bytes other = smallGif(5);
             if (removedFirst)
                 fs::remove(path);
             writeFile(path, other);
             ToolRun run = t.tool({"info", path});
             EXPECT_EQ(run.status, 0) << run.err;
             EXPECT_EQ(readFile(path), other) << "another file's journal is never applied";
             EXPECT_EQ(readFile(journalOf(path)), journal) << "nor removed";
         }
     }},
    {"journal made for another file",
     [](Attacks& t) {
         std::string a = t.put("a.gif", smallGif(8));
         Bytes journal = t.leaveUnfinishedEdit(a);
         Bytes bBytes = smallGif(9);
         std::string b = t.put("b.gif", bBytes);
         writeFile(journalOf(b), journal);
         // With root as the owner and mode 0600 the copied journal fails on its identity alone.
         chmod(journalOf(b).c_str(), 0600);
         EXPECT_EQ(t.tool({"info", b}).status, 0);
         EXPECT_EQ(readFile(b), bBytes);
         EXPECT_EQ(t.tool({"info", a}).status, 0) << "a is put back by its own journal";
         EXPECT_EQ(readFile(a), smallGif(8));
     }},
    {"journal with valid checks and impossible lengths or offsets",
     [](Attacks& t) {
         Bytes gif = smallGif(10);
         std::string path = t.put("w.gif", gif);
         Bytes real = t.leaveUnfinishedEdit(path);
         int32_t h = krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
         // The open and close put the file back, so each forgery below meets the original bytes;
         // the real journal was read before and lives on only in memory.
         krnFileClose(h);
         int64_t size = int64_t(gif.size());
         // A length of -1 keeps the real one. In the second row a record of 12 bytes starts 2
         // before the end and so reaches 10 past it; in the third, 100 bytes are to come from
         // offset 1048576, far beyond this small file.
         struct {
             const char* what;
             int64_t length;
             std::vector<ForgedRecord> records;
             const char* message;
         } forgeries[] = {
             {"a length of 5 GB", int64_t(5) << 30, {},
              "its journal is damaged: it gives the file an impossible length"},
             {"a record past the file's length", -1, {keptRecord(size - 2, "past the end")},
              "its journal is damaged: a record reaches outside the file as it was"},
             {"a copy from past the file's end", -1,
              {{{zxkrn::RecordKind::copy, 0, 100, 1 << 20, 12345}, {}}},
              "the bytes its edit moved are not where its journal says (the disk lost them)"},
             {"a length of a gigabyte and no bytes for it", int64_t(1) << 30, {},
              "its journal is damaged: it does not hold the bytes the file lost at its end"},
         };
         for (const auto& forgery : forgeries) {
             SCOPED_TRACE(forgery.what);
             Bytes forged = forgeJournal(real, path, forgery.length, forgery.records);
             writeFile(journalOf(path), forged);
             chmod(journalOf(path).c_str(), 0600);
             ToolRun run = t.tool({"info", path});
             EXPECT_EQ(run.err, Attacks::failure(path, std::string("has an unfinished edit that cannot be rolled back: ") +
                                                           forgery.message));
             // The file must be untouched even though the journal was refused for what it says: a
             // refusal halfway through would leave a mixture of both.
             EXPECT_EQ(readFile(path), gif);
             EXPECT_EQ(readFile(journalOf(path)), forged);
             // The next round must create its journal afresh, and no refused one may stay to stop
             // the open.
             fs::remove(journalOf(path));
         }
     }},
    {"journal that is a link, a FIFO or a folder",
     [](Attacks& t) {
         Bytes gif = smallGif(11);
         std::string victim = tempPath("victim.txt");
         writeFile(victim, Bytes(100, 'v'));
         for (const char* kind : {"link", "fifo", "folder"}) {
             SCOPED_TRACE(kind);
             std::string path = t.put(std::string(kind) + ".gif", gif);
             std::string journal = journalOf(path);
             // The calls return 0 on success, which becomes the exit code that the expectation
             // asks for.
             EXPECT_EQ(exitCodeAsUser([&] {
                           if (std::string(kind) == "link")
                               return symlink(victim.c_str(), journal.c_str());
                           if (std::string(kind) == "fifo")
                               return mkfifo(journal.c_str(), 0666);
                           return mkdir(journal.c_str(), 0777);
                       }),
                       0);
             // Opening a FIFO for reading waits for a writer, and there is none, so a kernel that
             // simply opened the journal's name would show here as a hang.
             ToolRun info = t.tool({"info", path});
             EXPECT_EQ(info.status, 0) << info.err;
             ToolRun edit = t.tool({"delete", path, "--page", "2"});
             // An edit that can keep no journal still succeeds with status 0; the line on the
             // error output is the only sign that it could not have been undone.
             EXPECT_EQ(edit.status, 0) << edit.err;
             EXPECT_EQ(edit.err, Attacks::failure(path, "edited without an undo journal: " + journal +
                                                            " is not this file's journal"));
             EXPECT_EQ(readFile(path), deletedPage2(gif));
             EXPECT_TRUE(exists(journal)) << "left where it was";
             EXPECT_EQ(readFile(victim), Bytes(100, 'v')) << "a link is never followed";
         }
     }},
    {"anything planted at the journal's name does not block an edit",
     [](Attacks& t) {
         Bytes gif = smallGif(12);
         std::string path = t.put("w.gif", gif);
         Bytes planted(300, 'p');
         t.plantAsNobody(journalOf(path), planted);
         ToolRun run = t.tool({"delete", path, "--page", "2"});
         EXPECT_EQ(run.status, 0) << run.err;
         EXPECT_EQ(run.err, Attacks::failure(path, "edited without an undo journal: " + journalOf(path) +
                                                       " is not this file's journal"));
         EXPECT_EQ(readFile(path), deletedPage2(gif));
         EXPECT_EQ(readFile(journalOf(path)), planted);
         // optimize replaces the file whole and keeps no journal.
         std::string whole = t.put("o.gif", readFile(corpusPath("animated-red-blue.gif")));
         t.plantAsNobody(journalOf(whole), planted);
         ToolRun optimize = t.tool({"optimize", whole});
         EXPECT_EQ(optimize.status, 0) << optimize.err;
         EXPECT_EQ(optimize.err, "");
         EXPECT_LT(fs::file_size(whole), fs::file_size(corpusPath("animated-red-blue.gif")));
         EXPECT_EQ(readFile(journalOf(whole)), planted);
     }},
    {"FIFO as the GIF",
     [](Attacks& t) {
         std::string fifo = t.shared + "/fifo.gif";
         ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
         std::string out = tempPath("out");
         // The add command meets the FIFO as its output and the others as their input. No process
         // holds the other end, so an open that waits for one would never return.
         for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
                  {"info", fifo}, {"comment", fifo}, {"extract", fifo, "-o", out + ".png"},
                  {"delete", fifo, "--page", "1"}, {"add", pngPage(), "-o", fifo}}) {
             SCOPED_TRACE(args[0]);
             ToolRun run = t.tool(args);
             EXPECT_EQ(run.status, 1);
             EXPECT_EQ(run.err, Attacks::failure(fifo, "is a FIFO, not a file"));
         }
     }},
    {"temporary output names planted as links to a file of root's",
     [](Attacks& t) {
         std::string victim = tempPath("precious.txt");
         writeFile(victim, Bytes(50, 'x'));
         std::string out = t.shared + "/out.gif";
         ToolOptions options;
         // Every name the tool once made its temporary file under, for
         // the process ID it will have.
         options.beforeStart = [&](pid_t pid) {
             // The hook receives the process ID before the tool starts, so the names can be
             // foretold: out.gif.zxgif-, the ID, a dash and a number from 0 to 7.
             EXPECT_EQ(exitCodeAsUser([&] {
                           for (int n = 0; n < 8; ++n) {
                               std::string name = out + ".zxgif-" + std::to_string(pid) + "-" + std::to_string(n);
                               if (symlink(victim.c_str(), name.c_str()) != 0)
                                   return 1;
                           }
                           return 0;
                       }),
                       0);
         };
         ToolRun run = runTool({"add", pngPage(), "-o", out}, options);
         EXPECT_EQ(run.status, 0) << run.err;
         EXPECT_EQ(readFile(victim), Bytes(50, 'x'));
         EXPECT_EQ(readFile(out).size() > 6 && readFile(out)[0] == 'G', true);
         int temporaries = 0;
         // The planted links stay in the folder and carry the same mark in their names, so links
         // are left out of the count; anything else with the mark is a leftover of the tool's.
         for (const fs::directory_entry& entry : fs::directory_iterator(t.shared))
             temporaries += entry.path().filename().string().find(".zxgif-") != std::string::npos &&
                            !fs::is_symlink(entry.symlink_status());
         EXPECT_EQ(temporaries, 0) << "no temporary file stays";
     }},
    {"edit while another process holds the file",
     [](Attacks& t) {
         Bytes gif = smallGif(13);
         std::string path = t.put("w.gif", gif);
         // The test process itself is the other process: its open handle holds the lock until the
         // close below, while the tool runs as a process of its own.
         int32_t held = krnFileOpen(path.c_str(), KRN_OPEN_READ_WRITE, KRN_PERMISSION_WRITE);
         ASSERT_GE(held, 0);
         ToolRun del = t.tool({"delete", path, "--page", "2"});
         EXPECT_EQ(del.err, Attacks::failure(path, "is being edited by another process"));
         ToolRun add = t.tool({"add", pngPage(), "-o", path, "--before", "2"});
         EXPECT_EQ(add.err, Attacks::failure(path, "is being edited by another process"));
         ToolRun set = t.tool({"set", path, "--delay", "50"});
         EXPECT_EQ(set.err, Attacks::failure(path, "is being edited by another process"));
         ToolRun optimize = t.tool({"optimize", path});
         EXPECT_EQ(optimize.err, Attacks::failure(path, "is being edited by another process"));
         EXPECT_EQ(krnFileClose(held), 0);
         EXPECT_EQ(readFile(path), gif);
     }},
    {"edit while another process holds the file half-changed",
     [](Attacks& t) {
         // As a move in the middle of its way leaves the file: its bytes
         // read as damage until the editor has finished. Without a journal
         // (one the folder refuses, or a reader that opened before it was
         // made) nothing but the lock tells a reader of the edit.
         std::string path = t.put("w.gif", smallGif(16));
         // The call returns the former setting, which is put back straight after the open, so only
         // this one handle goes without a journal and the tool's runs are not affected.
         const int32_t journal = krnFileJournal(0);
         int32_t held = krnFileOpen(path.c_str(), KRN_OPEN_READ_WRITE, KRN_PERMISSION_WRITE);
         krnFileJournal(journal);
         ASSERT_GE(held, 0);
         // The holder's bytes, written past the kernel's buffer so that they
         // are in the file while it holds it.
         Bytes halfChanged = readFile(path);
         const std::string text = "HALF-EDITED";
         std::copy(text.begin(), text.end(), halfChanged.begin());
         writeFile(path, halfChanged);
         // Each kind of edit is tried, since a command that read the file before taking the lock
         // would report the damaged signature instead of the other editor.
         for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
                  {"add", pngPage(), "-o", path},
                  {"add", pngPage(), "-o", path, "--before", "2"},
                  {"add", pngPage(), "-o", path, "--replace", "2"},
                  {"delete", path, "--page", "2"},
                  {"set", path, "--delay", "50"},
                  {"optimize", path}}) {
             ToolRun run = t.tool(args);
             EXPECT_EQ(run.err, Attacks::failure(path, "is being edited by another process")) << args.back();
         }
         // The holder wrote nothing through its handle, so closing it must leave the bytes exactly
         // as they were put there.
         EXPECT_EQ(krnFileClose(held), 0);
         EXPECT_EQ(readFile(path), halfChanged) << "the holder's edit is the only one";
     }},
    {"two editors racing: an add while a delete is between finding its page and its first change",
     [](Attacks& t) {
         Bytes gif = smallGif(14);
         std::string path = t.put("w.gif", gif);
         std::string signal = tempPath("paused");
         pid_t deleter = fork();
         if (deleter == 0) {
             krnTestReset();
             // The delete stops with its page found and nothing changed yet. A second editor let
             // in at this moment would move the blocks that the first is about to change by the
             // offsets it remembers.
             krnTestPauseAt(KRN_PAUSE_FIRST_CHANGE, signal.c_str());
             _exit(deletePage(path, 2) == FLT_OK ? 0 : 1);
         }
         ASSERT_TRUE(appears(signal));
         ToolRun add = t.tool({"add", pngPage(), "-o", path, "--before", "2"});
         EXPECT_EQ(add.err, Attacks::failure(path, "is being edited by another process"));
         ToolRun other = t.tool({"delete", path, "--page", "3"});
         EXPECT_EQ(other.err, Attacks::failure(path, "is being edited by another process"));
         // Removing the signal lets the delete go on; both rivals have been refused by then, so
         // the result must be that of a single delete.
         fs::remove(signal);
         int status = 0;
         waitpid(deleter, &status, 0);
         EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
         EXPECT_EQ(readFile(path), deletedPage2(gif)) << "the one edit that began is whole";
     }},
    {"reader racing an editor that finishes while the reader looks at its journal",
     [](Attacks& t) {
         Bytes gif = smallGif(15);
         std::string path = t.put("w.gif", gif);
         std::string found = tempPath("found"), finish = tempPath("finish");
         // The editor changes the file, then waits to be told to finish.
         pid_t editor = fork();
         if (editor == 0) {
             krnTestReset();
             int32_t h = krnFileOpen(path.c_str(), KRN_OPEN_READ_WRITE, KRN_PERMISSION_WRITE);
             uint8_t byte = 0x3B;
             // Offset 6 is the low byte of the screen width, right after signature and version, so
             // the edit turns a width of 16 into 59 and leaves the length alone.
             bool ok = krnFileSeek(h, 6, KRN_SEEK_SET) == 6 && krnFileWrite(h, &byte, 1) == 1;
             // This signal runs by hand rather than through the kernel's pause: the editor makes
             // the file once its change is written, then holds the edit open until the test
             // removes it.
             writeFile(finish, {});
             while (exists(finish))
                 usleep(2000);
             _exit(ok && krnFileClose(h) == 0 ? 0 : 1);
         }
         ASSERT_TRUE(appears(finish));
         pid_t reader = fork();
         if (reader == 0) {
             krnTestReset();
             krnTestPauseAt(KRN_PAUSE_JOURNAL_FOUND, found.c_str());
             int32_t h = krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
             uint8_t byte = 0;
             // The old byte is 16, so reading 0x3B proves that the reader neither rolled the edit
             // back nor kept bytes from before it.
             bool sawTheEdit = h >= 0 && krnFileSeek(h, 6, KRN_SEEK_SET) == 6 && krnFileRead(h, &byte, 1) == 1 &&
                               byte == 0x3B;
             _exit(sawTheEdit && krnFileClose(h) == 0 ? 0 : 1);
         }
         ASSERT_TRUE(appears(found)) << "the reader found the journal";
         fs::remove(finish); // the editor finishes while the reader waits
         int status = 0;
         // The editor must be gone before the reader is released, so that the reader goes on from
         // a journal it has found but whose edit is by now finished.
         waitpid(editor, &status, 0);
         EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
         fs::remove(found);
         waitpid(reader, &status, 0);
         EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader reads the finished edit";
         Bytes expected = gif;
         expected[6] = 0x3B;
         EXPECT_EQ(readFile(path), expected) << "a finished edit is never rolled back";
         EXPECT_FALSE(exists(journalOf(path)));
     }},
    {"reader rolling back stopped at each step while others open the file",
     [](Attacks& t) {
         // The three points lie along one rollback: the file locked, the journal checked, the
         // bytes put back. At each the reader must hold the file against others, even though it
         // opened it only for reading.
         for (int32_t point : {KRN_PAUSE_FILE_LOCKED, KRN_PAUSE_JOURNAL_CHECKED, KRN_PAUSE_ROLLED_BACK}) {
             SCOPED_TRACE(point);
             Bytes gif = smallGif(16);
             std::string path = t.put(std::to_string(point) + ".gif", gif);
             t.leaveUnfinishedEdit(path);
             std::string signal = tempPath("paused");
             pid_t reader = fork();
             if (reader == 0) {
                 krnTestReset();
                 krnTestPauseAt(point, signal.c_str());
                 int32_t h = krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
                 _exit(h >= 0 && krnFileClose(h) == 0 ? 0 : 1);
             }
             ASSERT_TRUE(appears(signal));
             EXPECT_EQ(t.tool({"delete", path, "--page", "2"}).err,
                       Attacks::failure(path, "is being edited by another process"));
             // A plain reader is refused too, because at these points the file may still hold
             // bytes of the unfinished edit.
             EXPECT_EQ(t.tool({"info", path}).err, Attacks::failure(path, "is being edited by another process"));
             fs::remove(signal);
             int status = 0;
             waitpid(reader, &status, 0);
             EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
             EXPECT_EQ(readFile(path), gif);
             EXPECT_FALSE(exists(journalOf(path)));
         }
     }},
    {"journal on a file system mounted read-only",
     [](Attacks& t) {
         // A file system of the test's own can be remounted without touching the one that the
         // other files lie on.
         SmallFileSystem small("1m");
         ASSERT_TRUE(small.mounted()) << small.failure();
         std::string path = small.path("w.gif");
         writeFile(path, smallGif(17));
         t.leaveUnfinishedEdit(path);
         Bytes half = readFile(path);
         // Linux refuses a read-only remount while a file is open for writing; the unfinished
         // edit's process has exited, so its handle no longer stands in the way.
         ASSERT_TRUE(small.remount(MS_RDONLY));
         ToolRun run = t.tool({"info", path});
         EXPECT_EQ(run.err, Attacks::failure(path, "has an unfinished edit that cannot be rolled back: "
                                                   "the file cannot be written: Read-only file system"));
         EXPECT_EQ(readFile(path), half) << "a half-edited file is not read as whole";
         // Writable again, the same command rolls the edit back, which shows that the refused
         // attempt left the journal usable.
         ASSERT_TRUE(small.remount(0));
         EXPECT_EQ(t.tool({"info", path}).status, 0);
         EXPECT_EQ(readFile(path), smallGif(17));
     }},
    {"journal its reader may not read",
     [](Attacks& t) {
         std::string folder = t.shared + "/mine";
         ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
         own(folder, kNobody);
         std::string path = folder + "/w.gif";
         writeFile(path, smallGif(18));
         own(path, kNobody);
         // The edit runs as nobody so that its journal belongs to the file's owner. The result
         // comes back as an exit code, 1 when the journal was empty.
         EXPECT_EQ(exitCodeAsUser([&] { return Attacks::leaveUnfinishedEdit(path).empty() ? 1 : 0; }), 0);
         Bytes half = readFile(path);
         // Mode 0 shuts out the owner as well, but not root, which passes over permission bits;
         // the tool therefore has to run as nobody in the next step.
         ASSERT_EQ(chmod(journalOf(path).c_str(), 0), 0);
         ToolRun run = t.tool({"info", path}, true);
         EXPECT_EQ(run.err, Attacks::failure(path, "has an unfinished edit that cannot be rolled back: "
                                                   "its journal cannot be read: Permission denied"));
         EXPECT_EQ(readFile(path), half);
         EXPECT_TRUE(exists(journalOf(path)));
     }},
    {"file moved away from its journal",
     [](Attacks& t) {
         std::string path = t.put("w.gif", smallGif(19));
         Bytes journal = t.leaveUnfinishedEdit(path);
         std::string moved = t.shared + "/moved.gif";
         // A rename keeps the inode and the bytes, so the moved file is still the one the journal
         // was made for, while the journal stays behind under the old name.
         ASSERT_EQ(rename(path.c_str(), moved.c_str()), 0);
         EXPECT_EQ(t.tool({"info", path}).err, Attacks::failure(path, "no such file"));
         Bytes fresh = smallGif(20);
         writeFile(path, fresh);
         EXPECT_EQ(t.tool({"info", path}).status, 0);
         EXPECT_EQ(readFile(path), fresh) << "a new file of the name is not touched";
         EXPECT_EQ(readFile(journalOf(path)), journal) << "and the journal waits for its file";
         // The rename replaces the fresh file and brings the half-edited one back beside its
         // journal, and the next open can then finish the rollback.
         ASSERT_EQ(rename(moved.c_str(), path.c_str()), 0);
         EXPECT_EQ(t.tool({"info", path}).status, 0);
         EXPECT_EQ(readFile(path), smallGif(19)) << "moved back, the file is put back";
     }},
    {"edit in a folder its user may not write",
     [](Attacks& t) {
         std::string folder = t.shared + "/sealed";
         ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
         Bytes gif = smallGif(21);
         std::string path = folder + "/w.gif";
         writeFile(path, gif);
         own(path, kNobody);
         own(folder, kNobody);
         // Changing the file in place needs only permission on the file, but making a journal
         // needs write permission on the folder. Mode 0555 takes away the second and leaves the
         // first.
         ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
         ToolRun del = t.tool({"delete", path, "--page", "2"}, true);
         EXPECT_EQ(del.status, 0);
         EXPECT_EQ(del.err, Attacks::failure(path, "edited without an undo journal: " + folder + " is not writable"));
         EXPECT_EQ(readFile(path), deletedPage2(gif));
         // Each edit works on the result of the one before, so the file has three pages here and
         // four again for the set that follows.
         ToolRun add = t.tool({"add", pngPage(), "-o", path, "--before", "2"}, true);
         EXPECT_EQ(add.status, 0);
         EXPECT_EQ(add.err, Attacks::failure(path, "edited without an undo journal: " + folder + " is not writable"));
         ToolRun set = t.tool({"set", path, "--pages", "1", "--comment", "a comment that moves the rest"}, true);
         EXPECT_EQ(set.status, 0);
         EXPECT_EQ(set.err, Attacks::failure(path, "edited without an undo journal: " + folder + " is not writable"));
         // The write permission is given back so that the folder's entries can be removed after
         // the test.
         chmod(folder.c_str(), 0755);
     }},
};

TEST_P(Attacks, EndsAsTheRulesSay)
{
    // The case does all the checking; the body only hands it the fixture, which SetUp has
    // prepared.
    GetParam().run(*this);
}

std::string caseName(const testing::TestParamInfo<Attack>& info)
{
    // GoogleTest takes only letters, digits and underscores in a parameter's name, and the table's
    // names are sentences with spaces and commas.
    return testNameOf(info.param.name);
}

// The full test name is Journal/Attacks.EndsAsTheRulesSay/ followed by the converted case name,
// which is what a filter has to match to run one case.
INSTANTIATE_TEST_SUITE_P(Journal, Attacks, testing::ValuesIn(kAttacks), caseName);

} // namespace
} // namespace zxtest
