// The one save rule, against everything that can stand at a destination: each row makes
// a destination, saves to it, and states what the destination holds afterwards and the
// error, if any, with the system's reason. Rows that are about who may write run as an
// unprivileged user: directly when the tests are not run by root, else in a child that
// has dropped to nobody, so that root runs check both sides.

#include "picture/Errors.h"
#include "picture/FileIo.h"
#include "support/CaseName.h"
#include "support/ChildRun.h"
#include "support/Destinations.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The old and new contents differ in length and wording, so a check can tell which one survived
// and a mix of the two fails both comparisons.
const std::string OldBytes = "the old picture, which must survive";
const std::string NewBytes = "the new picture bytes";

using testsupport::bytesOf;
using testsupport::destinations::isRoot;
using testsupport::destinations::Nobody;
using testsupport::destinations::kindOf;
using testsupport::destinations::readFifo;
using testsupport::contentsOf;
using testsupport::writeFile;

// When stat fails, the zeroed struct is returned, so mode, owner and link checks then compare
// against zero and fail visibly rather than reading garbage.
struct stat statOf(const fs::path& path)
{
    struct stat info {};
    stat(path.c_str(), &info);
    return info;
}

// Lists the leftover names that begin with ".zandrel" in a folder; the error_code overload turns a
// missing or unreadable folder into an empty list instead of an exception.
std::vector<std::string> temporariesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().filename().string().starts_with(".zandrel"))
            names.push_back(entry.path().filename().string());
    return names;
}

// The save, told as one line: "saved", or the error's kind, text and reason.
std::string attemptSave(const fs::path& target)
{
    // Builds the same "<kind> <text> (<reason>)" shape that refusal() builds for the rows, so the
    // expected and actual strings compare as plain text.
    const auto told = [](const char* kind, const picture::PictureError& error) {
        return std::string(kind) + " " + error.what() + " (" + error.reason().message() + ")";
    };
    // The save's two error types are caught first; any other exception becomes an "unexpected"
    // line that can never equal a row's expectation, so the row fails with that text shown.
    try {
        picture::ReplaceFile(target, bytesOf(NewBytes));
        return "saved";
    } catch (const picture::FileCreateError& error) {
        return told("FileCreateError", error);
    } catch (const picture::WriteError& error) {
        return told("WriteError", error);
    } catch (const std::exception& error) {
        return std::string("unexpected ") + error.what();
    }
}

// Takes exactly one connection and returns everything the peer sent until it closed its end; the
// result is only complete once the writer has closed.
std::string acceptOnce(int listening)
{
    pollfd ready{listening, POLLIN, 0};
    // Waits at most ten seconds; if no one connects, the text returned matches neither NewBytes
    // nor "", so the row fails instead of hanging.
    if (poll(&ready, 1, 10000) != 1)
        return "nobody connected";
    const int fd = accept(listening, nullptr, nullptr);
    // The listening socket is closed after the single accept, so no second connection can reach
    // it.
    close(listening);
    std::string got;
    char block[4096];
    for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;)
        got.append(block, std::size_t(n));
    close(fd);
    return got;
}

// Returns a listening Unix socket bound at `path`, or -1 when bind or listen fails; snprintf cuts
// a path that does not fit sun_path.
int listenAt(const fs::path& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0)
        return -1;
    return fd;
}

// Who a row is about.
enum class Runner {
    Anyone, // the same for root and for a user: runs as whoever runs the tests
    User,   // an unprivileged user: as nobody when the tests run as root
    UserInRootsWorld, // a user facing root's files: only when the tests run as root
    Root,   // needs root to make the destination or to be allowed what it checks
};

// What a row made, and what it expects.
struct Scene {
    fs::path target;                       // the name given to the save
    fs::path holds;                        // where the new bytes must land, or the old ones stay
    std::string error;                     // empty: saved; else "<kind> <text> (<reason>)"
    std::string kindAfter = "file";        // what stands at `target` afterwards
    std::function<std::string()> received = {}; // a reader on the far side: what it got
    std::function<void()> alsoCheck = {};       // mode, owner, links, attributes
};

// Expected error text: kind, message and the system's wording for `reason`, e.g. "WriteError
// <text> (No space left on device)".
std::string refusal(const char* kind, const std::string& text, std::errc reason)
{
    return std::string(kind) + " " + text + " (" + std::make_error_code(reason).message() + ")";
}

// The expected FileCreateError for a target; the message embeds the target's path exactly as the
// save was given it, so for links it is the link's name, not what it points to.
std::string cannotCreate(const fs::path& target, std::errc reason)
{
    return refusal("FileCreateError", "ファイル " + target.string() + " を作成できません", reason);
}

class SaveRule;

// One row: a name for the test, who runs it, and a maker that builds the destination inside the
// fixture and returns what to expect.
struct DestinationCase {
    const char* name;
    Runner runner;
    std::function<Scene(SaveRule&)> make;
};

// Lets gtest show a row by its name instead of dumping the struct's bytes.
void PrintTo(const DestinationCase& row, std::ostream* out)
{
    *out << row.name;
}

// The fixture shared by all rows; makers use its helpers and members directly, which is why they
// take SaveRule& and why its members are public.
class SaveRule : public testing::TestWithParam<DestinationCase> {
public:
    void SetUp() override
    {
        ASSERT_TRUE(m_scratch.made());
        // A user run as nobody must reach its own folders inside.
        chmod(m_folder.c_str(), 0755);
    }
    // Runs before the members are destroyed, so the bind mounts are gone before anything else is
    // torn down.
    void TearDown() override
    {
        // Mounts come off newest first, so a mount made over an earlier one is removed before the
        // one beneath it; MNT_DETACH lets this succeed even while something is still open there.
        for (auto it = m_mounts.rbegin(); it != m_mounts.rend(); ++it)
            umount2(it->c_str(), MNT_DETACH);
        std::error_code ignored;
        // Folders and files that rows left at 0555, 0444 or 0 are made writable again, so nothing
        // stops the scratch tree from being emptied.
        for (const auto& entry : fs::recursive_directory_iterator(m_folder, ignored))
            chmod(entry.path().c_str(), 0755);
    }

    // Whether this run plays an unprivileged user in a child.
    bool playsUser() const
    {
        // True only when the tests run as root and the row is about a user; a non-root run plays
        // User rows directly as itself.
        return isRoot() && (GetParam().runner == Runner::User || GetParam().runner == Runner::UserInRootsWorld);
    }

    // Makes `path` belong to whoever the row runs as.
    void own(const fs::path& path) const
    {
        // lchown changes a link itself rather than what it names; outside the child runs this does
        // nothing, since the runner already owns what it made.
        if (playsUser())
            lchown(path.c_str(), Nobody, Nobody);
    }

    // A folder that belongs to the row's runner.
    fs::path home()
    {
        // Every call in a row returns the same folder; create_directories does not fail when it
        // already exists.
        const fs::path folder = m_folder / "home";
        fs::create_directories(folder);
        own(folder);
        return folder;
    }

    fs::path oldFile(const fs::path& path, mode_t mode = 0644) const
    {
        writeFile(path, OldBytes);
        // The mode is set after writing, so it comes out exact whatever the umask is.
        chmod(path.c_str(), mode);
        return path;
    }

    // Bind-mounts `what` over `at` and records the mount point, so TearDown can undo it; a failed
    // ASSERT here only leaves this helper, not the test.
    void mountOver(const fs::path& what, const fs::path& at)
    {
        ASSERT_EQ(mount(what.c_str(), at.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
        m_mounts.push_back(at);
    }

    testsupport::ScratchFolder m_scratch{"zandrel-save"};
    // Initialised from m_scratch, which is declared first and therefore already constructed.
    const fs::path m_folder = m_scratch.path();
    std::vector<fs::path> m_mounts;
};

// Each row: build the destination, start any reader, save as the row's runner, then check the
// result text, what stands at the target, the contents, leftover temporaries and the row's own
// extras.
TEST_P(SaveRule, TheDestinationHoldsWhatTheRuleSays)
{
    const DestinationCase& row = GetParam();
    // Root-only rows are skipped rather than failed when the tests run without root.
    if ((row.runner == Runner::Root || row.runner == Runner::UserInRootsWorld) && !isRoot())
        GTEST_SKIP() << "needs root to make this destination";
    // The maker runs as the test runner, so when root plays a user, every file that own() did not
    // hand over belongs to root.
    const Scene scene = row.make(*this);
    std::future<std::string> received;
    // The reader starts before the save, because the save's writes to a FIFO or socket need
    // someone on the far side.
    if (scene.received)
        received = std::async(std::launch::async, scene.received);

    std::string told;
    if (playsUser()) {
        told = testsupport::runInChild(
            [&] {
                // Groups are dropped and the gid set before setuid; once the uid is nobody, the
                // process may no longer change its groups.
                if (setgroups(0, nullptr) != 0 || setgid(Nobody) != 0 || setuid(Nobody) != 0)
                    return std::string("could not become nobody");
                return attemptSave(scene.target);
            },
            testsupport::ChildLimits::None);
    } else {
        told = attemptSave(scene.target);
    }

    // A row with an empty error expects the literal "saved".
    EXPECT_EQ(told, scene.error.empty() ? "saved" : scene.error);
    EXPECT_EQ(kindOf(scene.target), scene.kindAfter);
    // A row with a reader expects it to get the new bytes after a save, and nothing at all after a
    // refusal.
    if (scene.received) {
        EXPECT_EQ(received.get(), scene.error.empty() ? NewBytes : "");
    } else if (!scene.holds.empty()) {
        EXPECT_EQ(contentsOf(scene.holds), scene.error.empty() ? NewBytes : OldBytes);
    }
    // The target's folder and the folder where the bytes land are both checked, since for links
    // they can differ; an empty `holds` has an empty parent and is skipped.
    for (const fs::path& folder : {scene.target.parent_path(), scene.holds.parent_path()}) {
        if (!folder.empty()) {
            EXPECT_EQ(temporariesIn(folder), std::vector<std::string>{}) << folder;
        }
    }
    if (scene.alsoCheck)
        scene.alsoCheck();
}

// Every destination the save rule is checked against, each with the state its maker leaves and
// what the rule says must follow.
const DestinationCase Destinations[] = {
    {"Nothing", Runner::Anyone,
     [](SaveRule& t) {
         const fs::path target = t.m_folder / "new.bmp";
         return Scene{target, target, "", "file", nullptr, [target] {
                          // umask can only be read by setting it, so it is set to 0 and then put
                          // back; with a mask of 022 the new file must come out 0644.
                          const mode_t mask = umask(0);
                          umask(mask);
                          EXPECT_EQ(statOf(target).st_mode & 07777, 0666u & ~mask);
                      }};
     }},
    {"RegularFileKeepsItsMode", Runner::Anyone,
     [](SaveRule& t) {
         const fs::path target = t.oldFile(t.m_folder / "old.bmp", 0640);
         return Scene{target, target, "", "file", nullptr,
                      [target] { EXPECT_EQ(statOf(target).st_mode & 07777, 0640u); }};
     }},
    {"LinkToAFile", Runner::Anyone,
     [](SaveRule& t) {
         fs::create_directory(t.m_folder / "real");
         const fs::path real = t.oldFile(t.m_folder / "real" / "picture.bmp");
         const fs::path link = t.m_folder / "link.bmp";
         // The link is relative; after the save, reading it back proves the link itself was not
         // replaced by a regular file.
         fs::create_symlink("real/picture.bmp", link);
         return Scene{link, real, "", "link", nullptr,
                      [link] { EXPECT_EQ(fs::read_symlink(link), "real/picture.bmp"); }};
     }},
    {"LinkToALink", Runner::Anyone,
     [](SaveRule& t) {
         const fs::path real = t.oldFile(t.m_folder / "real.bmp");
         fs::create_symlink("real.bmp", t.m_folder / "middle.bmp");
         // The outer link is absolute and the middle one relative; both must still be links
         // afterwards, with only the file at the end of the chain rewritten.
         fs::create_symlink(t.m_folder / "middle.bmp", t.m_folder / "link.bmp");
         return Scene{t.m_folder / "link.bmp", real, "", "link", nullptr,
                      [folder = t.m_folder] { EXPECT_EQ(kindOf(folder / "middle.bmp"), "link"); }};
     }},
    {"DanglingLinkCreatesWhatItNames", Runner::Anyone,
     [](SaveRule& t) {
         const fs::path link = t.m_folder / "link.bmp";
         fs::create_symlink("made.bmp", link);
         // A dangling link is followed: the save creates made.bmp beside it, and the link still
         // stands.
         return Scene{link, t.m_folder / "made.bmp", "", "link"};
     }},
    {"DanglingLinkIntoAMissingFolder", Runner::Anyone,
     [](SaveRule& t) {
         const fs::path link = t.m_folder / "link.bmp";
         fs::create_symlink("gone/made.bmp", link);
         // No `holds`, because nothing must be created; the error names the link, and the reason
         // comes from the missing folder it points into.
         return Scene{link, {}, cannotCreate(link, std::errc::no_such_file_or_directory), "link"};
     }},
    {"LinkToItself", Runner::Anyone,
     [](SaveRule& t) {
         const fs::path link = t.m_folder / "loop.bmp";
         fs::create_symlink("loop.bmp", link);
         // A link that names itself cannot be resolved, so the save is refused with the
         // too-many-levels reason.
         return Scene{link, {}, cannotCreate(link, std::errc::too_many_symbolic_link_levels), "link"};
     }},
    {"MissingFolder", Runner::Anyone,
     [](SaveRule& t) {
         const fs::path target = t.m_folder / "missing" / "x.bmp";
         return Scene{target, {}, cannotCreate(target, std::errc::no_such_file_or_directory), "nothing"};
     }},
    {"AFileWhereAFolderShouldBe", Runner::Anyone,
     [](SaveRule& t) {
         const fs::path file = t.oldFile(t.m_folder / "file");
         // The old file stands where a folder is needed; it keeps its old bytes, and nothing named
         // file/x.bmp appears.
         return Scene{file / "x.bmp", file, cannotCreate(file / "x.bmp", std::errc::not_a_directory), "nothing"};
     }},
    {"Folder", Runner::Anyone,
     [](SaveRule& t) {
         const fs::path folder = t.m_folder / "folder.bmp";
         fs::create_directory(folder);
         t.oldFile(folder / "inside");
         // The folder and the file inside it are left as they were.
         return Scene{folder, folder / "inside", cannotCreate(folder, std::errc::is_a_directory), "folder"};
     }},
    {"FifoWithAReader", Runner::Anyone,
     [](SaveRule& t) {
         const fs::path fifo = t.m_folder / "pipe.bmp";
         mkfifo(fifo.c_str(), 0644);
         // The reader reads exactly as many bytes as NewBytes holds.
         return Scene{fifo, {}, "", "fifo", [fifo] { return readFifo(fifo, NewBytes.size()); }};
     }},
    {"Socket", Runner::Anyone,
     [](SaveRule& t) {
         const fs::path socket = t.m_folder / "sock";
         const int listening = listenAt(socket);
         EXPECT_GE(listening, 0);
         // An EXPECT rather than an ASSERT lets the maker still return a Scene; with -1,
         // acceptOnce then reports that no one connected.
         return Scene{socket, {}, "", "socket", [listening] { return acceptOnce(listening); }};
     }},
    {"NullDevice", Runner::Anyone,
     [](SaveRule& t) {
         // Root makes its own in the scratch folder; a user may only write the real one.
         fs::path device = "/dev/null";
         // A user may not make device nodes, so only root makes one inside the scratch folder.
         if (isRoot()) {
             device = t.m_folder / "null";
             EXPECT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         }
         return Scene{device, {}, "", "character device", nullptr,
                      [device] { EXPECT_TRUE(S_ISCHR(statOf(device).st_mode)); }};
     }},
    {"FullDevice", Runner::Root,
     [](SaveRule& t) {
         const fs::path device = t.m_folder / "full";
         EXPECT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
         // Opening succeeds here and the writes fail, so this is a WriteError with the no-space
         // reason rather than a FileCreateError.
         return Scene{device, {},
                      refusal("WriteError", "ストリームへの書き込みエラー", std::errc::no_space_on_device),
                      "character device"};
     }},
    {"BlockDevice", Runner::Root,
     [](SaveRule& t) {
         const fs::path device = t.m_folder / "disk";
         EXPECT_EQ(mknod(device.c_str(), S_IFBLK | 0600, makedev(7, 0)), 0);
         // A block device is refused at creation; the node stays a block device.
         return Scene{device, {}, cannotCreate(device, std::errc::operation_not_supported), "block device"};
     }},
    {"LongestName", Runner::Anyone,
     [](SaveRule& t) {
         // 251 name characters plus ".bmp" make 255 bytes, the usual Linux limit for one name, and
         // that name still saves.
         const fs::path target = t.oldFile(t.m_folder / (std::string(251, 'n') + ".bmp"));
         return Scene{target, target, ""};
     }},
    {"NameTooLong", Runner::Anyone,
     [](SaveRule& t) {
         // One character more, 256 bytes, and creation fails with the name-too-long reason.
         const fs::path target = t.m_folder / (std::string(252, 'n') + ".bmp");
         return Scene{target, {}, cannotCreate(target, std::errc::filename_too_long), "nothing"};
     }},
    {"HardLinkedFileIsReplacedAndTheOtherNameKeepsTheOldPicture", Runner::Anyone,
     [](SaveRule& t) {
         const fs::path target = t.oldFile(t.m_folder / "a.bmp");
         fs::create_hard_link(target, t.m_folder / "b.bmp");
         return Scene{target, target, "", "file", nullptr, [folder = t.m_folder] {
                          EXPECT_EQ(contentsOf(folder / "b.bmp"), OldBytes);
                          // The saved name gets a new file with a link count of 1, while b.bmp
                          // still reaches the old one.
                          EXPECT_EQ(statOf(folder / "a.bmp").st_nlink, 1u);
                      }};
     }},
    {"ExtendedAttributesAndAclAreKept", Runner::Anyone,
     [](SaveRule& t) {
         const fs::path target = t.oldFile(t.m_folder / "old.bmp", 0640);
         // ADD_FAILURE marks the row failed but still lets it return a Scene when the file system
         // takes no user attributes.
         if (setxattr(target.c_str(), "user.zandrel.note", "kept", 4, 0) != 0)
             ADD_FAILURE() << "no user attributes here: " << std::strerror(errno);
         // user::rw-, user nobody:r--, group::r--, mask::r--, other::---
         struct Entry {
             std::uint16_t tag, perm;
             std::uint32_t id;
         };
         const std::uint32_t version = 2;
         const Entry entries[] = {{0x01, 6, ~0u}, {0x02, 4, Nobody}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 0, ~0u}};
         // The ACL value is a four-byte version followed by the packed entries; after the save it
         // must read back byte for byte.
         std::string acl(reinterpret_cast<const char*>(&version), 4);
         acl.append(reinterpret_cast<const char*>(entries), sizeof entries);
         EXPECT_EQ(setxattr(target.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0)
             << std::strerror(errno);
         return Scene{target, target, "", "file", nullptr, [target, acl] {
                          char value[256];
                          const ssize_t note = getxattr(target.c_str(), "user.zandrel.note", value, sizeof value);
                          // getxattr returns -1 on failure; clamping to 0 turns that into an empty
                          // string, which fails the comparison instead of being used as a length.
                          EXPECT_EQ(std::string(value, std::size_t(std::max<ssize_t>(note, 0))), "kept");
                          const ssize_t got = getxattr(target.c_str(), "system.posix_acl_access", value, sizeof value);
                          EXPECT_EQ(std::string(value, std::size_t(std::max<ssize_t>(got, 0))), acl);
                      }};
     }},
    {"NewFileInAFolderWithADefaultAclTakesIt", Runner::Anyone,
     [](SaveRule& t) {
         // A replaced file keeps its own ACL or none; a new one gets what the folder gives.
         struct Entry {
             std::uint16_t tag, perm;
             std::uint32_t id;
         };
         const std::uint32_t version = 2;
         // This set goes on the folder as its default ACL, which files created inside it inherit.
         const Entry entries[] = {{0x01, 7, ~0u}, {0x02, 4, Nobody}, {0x04, 5, ~0u}, {0x10, 5, ~0u}, {0x20, 5, ~0u}};
         std::string acl(reinterpret_cast<const char*>(&version), 4);
         acl.append(reinterpret_cast<const char*>(entries), sizeof entries);
         const fs::path folder = t.m_folder / "shared";
         fs::create_directory(folder);
         EXPECT_EQ(setxattr(folder.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0), 0);
         const fs::path plain = t.oldFile(folder / "plain.bmp", 0600);
         // plain.bmp was created inside the folder and so inherited an access ACL; removing it and
         // setting 0600 again makes it a file with no ACL of its own.
         removexattr(plain.c_str(), "system.posix_acl_access");
         chmod(plain.c_str(), 0600);
         return Scene{plain, plain, "", "file", nullptr, [folder, plain] {
                          // The replaced file must not pick up the folder's ACL, while a second,
                          // newly made file in the same folder must get one.
                          EXPECT_EQ(getxattr(plain.c_str(), "system.posix_acl_access", nullptr, 0), -1);
                          EXPECT_EQ(statOf(plain).st_mode & 07777, 0600u);
                          EXPECT_EQ(attemptSave(folder / "new.bmp"), "saved");
                          EXPECT_GT(getxattr((folder / "new.bmp").c_str(), "system.posix_acl_access", nullptr, 0), 0);
                      }};
     }},

    // Who may write.
    {"ReadOnlyFileOfTheUser", Runner::User,
     [](SaveRule& t) {
         // The user's folder would allow a rename, yet a file the user may not write is refused,
         // and its mode stays 0444.
         const fs::path target = t.oldFile(t.home() / "old.bmp", 0444);
         t.own(target);
         return Scene{target, target, cannotCreate(target, std::errc::permission_denied), "file",
                      nullptr, [target] { EXPECT_EQ(statOf(target).st_mode & 07777, 0444u); }};
     }},
    {"AnotherUsersFileInTheUsersFolder", Runner::UserInRootsWorld,
     [](SaveRule& t) {
         // The folder is the user's but the file is root's; the save is refused, and root still
         // owns it.
         const fs::path target = t.oldFile(t.home() / "theirs.bmp", 0644); // root's
         return Scene{target, target, cannotCreate(target, std::errc::permission_denied), "file", nullptr,
                      [target] { EXPECT_EQ(statOf(target).st_uid, 0u); }};
     }},
    {"WritableFileInAFolderTheUserMayNotWriteIsWrittenInPlace", Runner::User,
     [](SaveRule& t) {
         const fs::path folder = t.home();
         const fs::path target = t.oldFile(folder / "old.bmp", 0644);
         t.own(target);
         fs::create_hard_link(target, folder / "other-name.bmp");
         const ino_t inode = statOf(target).st_ino;
         // The folder becomes unwritable only after the hard link is made, so the save cannot add
         // a temporary beside the file; the unchanged inode, and the other name seeing the new
         // bytes, show the file was written in place.
         chmod(folder.c_str(), 0555);
         return Scene{target, target, "", "file", nullptr, [folder, target, inode] {
                          EXPECT_EQ(statOf(target).st_ino, inode);
                          EXPECT_EQ(contentsOf(folder / "other-name.bmp"), NewBytes) << "the same file";
                      }};
     }},
    {"NewFileInAFolderTheUserMayNotWrite", Runner::User,
     [](SaveRule& t) {
         const fs::path folder = t.home();
         // With no write permission on the folder, a file that does not exist yet cannot be made.
         chmod(folder.c_str(), 0555);
         return Scene{folder / "new.bmp", {}, cannotCreate(folder / "new.bmp", std::errc::permission_denied),
                      "nothing"};
     }},
    {"OthersWritableFileInAStickyFolderIsWrittenInPlace", Runner::UserInRootsWorld,
     [](SaveRule& t) {
         const fs::path folder = t.m_folder / "sticky";
         fs::create_directory(folder);
         // 01777 is writable by everyone, with the sticky bit set, so the user cannot rename over
         // or remove root's file, but may write into it; root must still own it afterwards.
         chmod(folder.c_str(), 01777);
         const fs::path target = t.oldFile(folder / "shared.bmp", 0666); // root's; the user may write it
         return Scene{target, target, "", "file", nullptr, [target] { EXPECT_EQ(statOf(target).st_uid, 0u); }};
     }},

    // What root may do, and what it keeps.
    {"ReadOnlyFileAsRootKeepsItsMode", Runner::Root,
     [](SaveRule& t) {
         // Root may replace a 0444 file, and the new one must carry the same mode.
         const fs::path target = t.oldFile(t.m_folder / "old.bmp", 0444);
         return Scene{target, target, "", "file", nullptr,
                      [target] { EXPECT_EQ(statOf(target).st_mode & 07777, 0444u); }};
     }},
    {"AnotherUsersFileAsRootKeepsItsOwner", Runner::Root,
     [](SaveRule& t) {
         const fs::path target = t.oldFile(t.m_folder / "theirs.bmp", 06750);
         chown(target.c_str(), Nobody, Nobody);
         // The set-ID bits are set again after chown so the save is checked against keeping them
         // as well as the owner and group.
         chmod(target.c_str(), 06750); // chown cleared the set-ID bits
         return Scene{target, target, "", "file", nullptr, [target] {
                          EXPECT_EQ(statOf(target).st_uid, Nobody);
                          EXPECT_EQ(statOf(target).st_gid, Nobody);
                          EXPECT_EQ(statOf(target).st_mode & 07777, 06750u);
                      }};
     }},
    {"FileMountedOverIsWrittenInPlace", Runner::Root,
     [](SaveRule& t) {
         const fs::path source = t.oldFile(t.m_folder / "source.bmp");
         const fs::path target = t.oldFile(t.m_folder / "target.bmp");
         // The target now shows the source's file, and a mount point cannot be renamed over, so
         // the new bytes must land in the source in place.
         t.mountOver(source, target);
         return Scene{target, source, "", "file"};
     }},
};

// Each test is named after its row.
INSTANTIATE_TEST_SUITE_P(Destinations, SaveRule, testing::ValuesIn(Destinations),
                         [](const auto& info) { return std::string(info.param.name); });

// A plain fixture for checks of the writer and reader themselves; unlike SaveRule it leaves the
// scratch folder's mode as made.
class SaveRuleWriter : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_scratch.made());
    }
    testsupport::ScratchFolder m_scratch{"zandrel-save"};
    const fs::path m_folder = m_scratch.path();
};

TEST_F(SaveRuleWriter, NothingOfAStreamedSaveIsHeldBack)
{
    // A reader sees each piece as soon as it is written, before commit.
    const fs::path fifo = m_folder / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // O_NONBLOCK lets the reader open without waiting for a writer; once it is open, the writer's
    // open of the FIFO also goes through.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    picture::AtomicFileWriter writer(fifo);
    writer.write(bytesOf("first piece"));
    char got[64] = {};
    // 11 is the length of "first piece"; reading it before commit shows the write was not
    // buffered.
    EXPECT_EQ(read(reader, got, sizeof got), 11);
    EXPECT_EQ(std::string(got, 11), "first piece");
    writer.commit();
    close(reader);
}

TEST_F(SaveRuleWriter, AStreamWhoseReaderHasGoneIsAWriteErrorNotADeadProcess)
{
    const fs::path fifo = m_folder / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A child is used because, if a write to a FIFO with no reader raised SIGPIPE, the process
    // would die; the expected text needs a WriteError with the broken-pipe reason instead.
    const std::string told = testsupport::runInChild(
        [&] {
            const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            picture::AtomicFileWriter writer(fifo);
            // The reader is closed only after the writer has opened the FIFO, so the opening
            // succeeds and the first write finds no reader.
            close(reader);
            try {
                writer.write(bytesOf(NewBytes));
                return std::string("written");
            } catch (const picture::WriteError& error) {
                return std::string(error.what()) + " (" + error.reason().message() + ")";
            }
        },
        testsupport::ChildLimits::None);
    EXPECT_EQ(told, "ストリームへの書き込みエラー (" + std::make_error_code(std::errc::broken_pipe).message() + ")");
}

TEST_F(SaveRuleWriter, ReadingTellsAMissingFileFromAnUnreadableOne)
{
    const fs::path missing = m_folder / "missing.bmp";
    const fs::path locked = m_folder / "locked.bmp";
    writeFile(locked, OldBytes);
    // Mode 0 denies reading to anyone but root, who ignores it, so a root run checks the denial in
    // a child that has become nobody.
    chmod(locked.c_str(), 0);
    const auto reasonFor = [](const fs::path& path) {
        try {
            picture::ReadWholeFile(path);
        } catch (const picture::FileOpenError& error) {
            return error.reason();
        }
        return std::error_code();
    };
    EXPECT_EQ(reasonFor(missing), std::errc::no_such_file_or_directory);
    if (isRoot()) {
        const std::string told = testsupport::runInChild(
            [&] {
                // Done while still root, so that nobody can get through the folder to the locked
                // file.
                chmod(m_folder.c_str(), 0755);
                if (setgroups(0, nullptr) != 0 || setgid(Nobody) != 0 || setuid(Nobody) != 0)
                    return std::string("could not become nobody");
                return reasonFor(locked).message();
            },
            testsupport::ChildLimits::None);
        EXPECT_EQ(told, std::make_error_code(std::errc::permission_denied).message());
    } else {
        EXPECT_EQ(reasonFor(locked), std::errc::permission_denied);
    }
}

TEST_F(SaveRuleWriter, DevStdoutOnAPipeIsWrittenIntoThePipe)
{
    // /proc/self/fd/1 on a pipe reads "pipe:[...]", a name no folder holds.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // Flushed before fork, so output buffered in the parent is not written a second time by the
    // child.
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The pipe's write end becomes the child's stdout, and both original ends are closed, so
        // the parent's read sees end-of-file as soon as the child exits.
        dup2(ends[1], STDOUT_FILENO);
        close(ends[0]);
        close(ends[1]);
        try {
            picture::ReplaceFile("/dev/stdout", bytesOf(NewBytes));
        } catch (...) {
            // _exit skips gtest's and the library's exit handlers in the child; exit code 1 marks
            // that the save threw.
            _exit(1);
        }
        _exit(0);
    }
    // The parent closes its copy of the write end; otherwise the read loop would never see
    // end-of-file.
    close(ends[1]);
    std::string got;
    char block[256];
    for (ssize_t n; (n = read(ends[0], block, sizeof block)) > 0;)
        got.append(block, std::size_t(n));
    close(ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(got, NewBytes);
}

TEST_F(SaveRuleWriter, AnInterruptMidSaveLeavesTheOldFileOrTheNewOneAndNoTemporary)
{
    // A child saves a large picture again and again, as the window's Save does, and is
    // ended by each signal as soon as a temporary is seen.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const fs::path target = m_folder / "picture.bmp";
        writeFile(target, OldBytes);
        // 24 << 20 is 25,165,824 bytes, large enough that each save spends long enough with a
        // temporary on disk to be seen.
        const std::string big(24 << 20, 'z');
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                // The loop only ends if a save throws, and the child then exits with code 3, which
                // the checks below do not accept.
                for (;;)
                    picture::ReplaceFile(target, bytesOf(big));
            } catch (...) {
            }
            _exit(3);
        }
        bool sent = false;
        int status = 0;
        // The folder is polled every 100 microseconds for up to 30 seconds; the signal is sent
        // once, at the first temporary seen.
        for (const auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
            if (waitpid(child, &status, WNOHANG) == child)
                break;
            if (!sent && !temporariesIn(m_folder).empty()) {
                kill(child, signal);
                sent = true;
            }
            std::this_thread::sleep_for(100us);
        }
        // If no signal was sent, or the child ended some other way, it is killed and reaped here,
        // so no child outlives the test.
        if (!sent || !WIFSIGNALED(status)) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        ASSERT_TRUE(sent) << "no temporary was ever seen";
        ASSERT_TRUE(WIFSIGNALED(status));
        // The child must have died from the signal that was sent, not from the SIGKILL above.
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(temporariesIn(m_folder), std::vector<std::string>{});
        const std::string now = contentsOf(target);
        // Only the whole old content or the whole new 24 MiB is accepted; anything else is
        // reported with its size.
        EXPECT_TRUE(now == OldBytes || now == big) << "a part-written file, " << now.size() << " bytes";
    }
}

} // namespace
