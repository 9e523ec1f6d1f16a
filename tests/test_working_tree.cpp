// The per-user working tree of an installed copy: its layout, what a second
// preparation keeps and replaces, what it refuses, and where it lies.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "TevroLinuxInstaller_WorkingTree.h"
#include "support/TestFiles.h"
#include "support/TestUsers.h"
#include "tvprogramdir.h"

namespace fs = std::filesystem;

namespace {

/// Every entry below `root`: its kind, mode and content (or link target).
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  // Keys are paths relative to `root` in a sorted map, so two snapshots compare equal whatever
  // order the directories were read in.
  std::map<std::string, std::string> entries;
  // The iterator does not descend into links to directories by default, so such a link is one
  // entry and nothing behind it is read.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat info {};
    lstat(entry.path().c_str(), &info);
    // st_mode holds the file type as well as the permissions, so a file replaced by a link shows
    // up as a change. A regular file of mode 0444 gives 33060, which is octal 0100444.
    std::string value = std::to_string(info.st_mode) + " " + std::to_string(info.st_uid);
    if (entry.is_symlink())
      value += " -> " + fs::read_symlink(entry.path()).string();
    else if (entry.is_regular_file())
      value += " " + ReadFile(entry.path());
    entries[fs::relative(entry.path(), root).string()] = value;
  }
  return entries;
}

mode_t ModeOf(const fs::path& path) {
  // Zero-initialised, so a path that lstat cannot read yields mode 0, which matches none of the
  // modes the tests expect.
  struct stat info {};
  lstat(path.c_str(), &info);
  // The mask drops the file type and keeps permission, setuid, setgid and sticky bits: 0100600
  // becomes 0600.
  return info.st_mode & 07777;
}

// Gives each test a temporary directory with an installed tree under usr/lib and the path of a
// user's tree under home. Nothing below home is made here, so Prepare() has to create the missing
// parents unless a test arranges them first.
class WorkingTreeTest : public ::testing::Test {
public:
  // The table tests also call this directly, after TearDown(), to start each case in a fresh
  // directory.
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tevro-working-tree-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    tree = dir / "usr/lib/tevro-corvane";
    root = dir / "home/.cache/tevro-corvane";
    WriteFile(tree / "bin/tevro-corvane", "program");
    fs::permissions(tree / "bin/tevro-corvane", fs::perms(0755));
    WriteFile(tree / "bin/tevrobeemix.png", "picture");
    WriteFile(tree / "version.txt", "Mainversion:4.3.1\nSubversion:1\n");
    WriteFile(tree / "locale/Welcome.de.po", "po");
    WriteFile(tree / InstalledTreeMarker, "installed\n");
    WriteFile(tree / "l-tevro-server_4.3.1.5-1/CLIENT_DATA/setup.tevroscript", "script");
    WriteFile(tree / "l-tevro-server_4.3.1.5-1/TEVRO/package.info", "info");
    WriteFile(tree / "l-tevro-server_4.3.1.5-1/CLIENT_DATA/tool.sh", "#!/bin/sh\n");
    // One executable beside plain files lets a test see that the copy tells the two apart.
    fs::permissions(tree / "l-tevro-server_4.3.1.5-1/CLIENT_DATA/tool.sh", fs::perms(0755));
  }
  // Removing an entry needs write permission on its directory, which MakeTreeReadOnly() takes
  // away, so the owner's rights are added back before remove_all. Links are left out because
  // fs::permissions follows them and would change the target, which in one case is /etc/shadow.
  void TearDown() override {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(dir, ignored))
      if (!entry.is_symlink()) fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir, ignored);
  }
  // Leaves the reason for a refusal in `error` and the directory to run in in `runDirectory`; both
  // are members, so a test reads them after the call.
  bool Prepare() { return PrepareWorkingTree(tree, root, "l-tevro-server", runDirectory, error); }
  // Takes the write bits from everything below `tree`, directories included, as an ordinary user
  // finds an installed copy. The iterator does not yield `tree` itself, so that directory keeps
  // its mode.
  void MakeTreeReadOnly() {
    for (const auto& entry : fs::recursive_directory_iterator(tree))
      fs::permissions(entry.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
  }

  fs::path dir, tree, root;
  std::string runDirectory, error;
};

TEST_F(WorkingTreeTest, MirrorsTheDeliveredTreeAndLeavesItUnchanged) {
  MakeTreeReadOnly();
  // Taken after the write bits are gone, so the comparison at the end sees just what Prepare()
  // did.
  const auto before = Snapshot(dir / "usr");
  ASSERT_TRUE(Prepare()) << error;
  EXPECT_EQ(runDirectory, (root / "bin").string());
  EXPECT_EQ(ModeOf(root), 0700u);
  // The missing parent is made private too, not just the tree's own root.
  EXPECT_EQ(ModeOf(dir / "home/.cache"), 0700u);

  // bin is a real directory with one link per file, while locale is a single link to the whole
  // directory.
  const std::map<std::string, std::string> links = {{"bin/tevro-corvane", tree / "bin/tevro-corvane"},
                                                    {"bin/tevrobeemix.png", tree / "bin/tevrobeemix.png"},
                                                    {"version.txt", tree / "version.txt"},
                                                    {"locale", tree / "locale"}};
  for (const auto& [name, target] : links) {
    // A fatal check, because read_symlink on the next line throws if the entry is not a link.
    ASSERT_TRUE(fs::is_symlink(root / name)) << name;
    EXPECT_EQ(fs::read_symlink(root / name), target) << name;
  }
  // "../" from the run directory reaches what "../" reaches from the program.
  EXPECT_EQ(ReadFile(root / "bin/../version.txt"), ReadFile(tree / "version.txt"));
  // The kernel resolves ".." from the real parent of bin. Were bin itself a link, "../" would lead
  // into the installed tree and miss the user's copy of the package.
  EXPECT_EQ(ReadFile(root / "bin/../locale/Welcome.de.po"), "po");

  // The package is a copy of the user's own, private, executables kept so.
  const fs::path copy = root / "l-tevro-server_4.3.1.5-1";
  EXPECT_FALSE(fs::is_symlink(copy));
  EXPECT_EQ(ReadFile(copy / "CLIENT_DATA/setup.tevroscript"), "script");
  EXPECT_EQ(ReadFile(copy / "TEVRO/package.info"), "info");
  EXPECT_EQ(ModeOf(copy / "CLIENT_DATA"), 0700u);
  // The copy's modes do not follow the read-only source: a plain file becomes 0600, and tool.sh,
  // 0555 by now, becomes 0700.
  EXPECT_EQ(ModeOf(copy / "CLIENT_DATA/setup.tevroscript"), 0600u);
  EXPECT_EQ(ModeOf(copy / "CLIENT_DATA/tool.sh"), 0700u);
  // IsInstalledTree() goes by this marker, so a mirrored one would make the working tree pass for
  // an installed copy.
  EXPECT_FALSE(fs::exists(root / InstalledTreeMarker));
  EXPECT_EQ(Snapshot(dir / "usr"), before);
}

// What a run left, and a newer installed version with another package and
// one picture fewer.
TEST_F(WorkingTreeTest, NextPreparationRenewsCopiesAndLinksAndKeepsDownloads) {
  ASSERT_TRUE(Prepare()) << error;
  // Stands for answers written into the old copy; they have to vanish together with it.
  WriteFile(root / "l-tevro-server_4.3.1.5-1/CLIENT_DATA/properties.conf", "tevro_admin_user_password=secret\n");
  WriteFile(root / "downloaded_l-tevro-server_4.3.1.6-1/CLIENT_DATA/setup.tevroscript", "newer");
  WriteFile(root / "bin/unrelated.txt", "the user's");

  fs::remove_all(tree / "l-tevro-server_4.3.1.5-1");
  WriteFile(tree / "l-tevro-server_4.3.2.0-1/CLIENT_DATA/setup.tevroscript", "script 2");
  fs::remove(tree / "bin/tevrobeemix.png");
  ASSERT_TRUE(Prepare()) << error;

  // Comparing the complete set of names also catches leftovers, such as the old package copy or a
  // half-made new one.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(root)) names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"bin", "version.txt", "locale", "l-tevro-server_4.3.2.0-1",
                                          "downloaded_l-tevro-server_4.3.1.6-1"}));
  EXPECT_EQ(ReadFile(root / "l-tevro-server_4.3.2.0-1/CLIENT_DATA/setup.tevroscript"), "script 2");
  EXPECT_EQ(ReadFile(root / "downloaded_l-tevro-server_4.3.1.6-1/CLIENT_DATA/setup.tevroscript"), "newer");
  // symlink_status looks at the link itself. fs::exists would follow it and report a dangling link
  // as absent, so a stale link would go unnoticed.
  EXPECT_EQ(fs::symlink_status(root / "bin/tevrobeemix.png").type(), fs::file_type::not_found);
  EXPECT_EQ(ReadFile(root / "bin/unrelated.txt"), "the user's");
}

TEST_F(WorkingTreeTest, RefusesWhatIsNotTheUsersOwn) {
  struct Case {
    const char* name;
    std::function<void(WorkingTreeTest&)> arrange;
    const char* named;  // the path the reason names, relative to the test directory
  };
  const std::vector<Case> cases = {
      {"root is a link",
       [](WorkingTreeTest& t) {
         // An empty directory behind the link: anything found in it afterwards was written through
         // the link.
         fs::create_directories(t.dir / "elsewhere");
         fs::create_directories(t.root.parent_path());
         fs::create_directory_symlink(t.dir / "elsewhere", t.root);
       },
       "home/.cache/tevro-corvane"},
      {"root is a file", [](WorkingTreeTest& t) { WriteFile(t.root, "file"); }, "home/.cache/tevro-corvane"},
      {"bin is a link",
       [](WorkingTreeTest& t) {
         fs::create_directories(t.dir / "elsewhere");
         fs::create_directories(t.root);
         fs::create_directory_symlink(t.dir / "elsewhere", t.root / "bin");
       },
       "home/.cache/tevro-corvane/bin"},
      {"delivered package holds a link",
       [](WorkingTreeTest& t) {
         // The link needs no readable target, since the refusal has to come from its being a link.
         fs::create_symlink("/etc/shadow", t.tree / "l-tevro-server_4.3.1.5-1/CLIENT_DATA/shadow");
       },
       "usr/lib/tevro-corvane/l-tevro-server_4.3.1.5-1/CLIENT_DATA/shadow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // gtest has already run SetUp() once, so each round first clears the previous directory; the
    // last one is left to gtest's own TearDown().
    TearDown();
    SetUp();
    c.arrange(*this);
    EXPECT_FALSE(Prepare());
    // `error` outlives a round, but each round has a new directory name, so a message left from an
    // earlier case does not match.
    EXPECT_NE(error.find((dir / c.named).string()), std::string::npos) << error;
    EXPECT_TRUE(!fs::exists(dir / "elsewhere") || fs::is_empty(dir / "elsewhere"));
    std::set<std::string> left;
    // is_directory follows links, hence the second test: a root that is a link or a file is not
    // listed.
    if (fs::is_directory(root) && !fs::is_symlink(root))
      for (const auto& entry : fs::directory_iterator(root))
        if (entry.path().filename().string().rfind("l-tevro-server", 0) == 0 ||
            entry.path().filename().string().rfind(".new-", 0) == 0)
          left.insert(entry.path().filename());
    // gtest evaluates the streamed part just when the check fails, so begin() is not dereferenced
    // on an empty set.
    EXPECT_TRUE(left.empty()) << *left.begin();
  }
}

// Nothing is made where someone else could move it away or put another tree
// in its place: every part of the tree's path must be root's or the user's,
// and writable by nobody else unless it is sticky (as /tmp).
TEST_F(WorkingTreeTest, RefusesAPathSomeoneElseCanChange) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& home, const fs::path& treeRoot)> arrange;
    const char* named;    // the entry the reason names, relative to the test directory
    std::string problem;  // what the reason says of it; empty: accepted
    // Giving an entry to another uid takes root's rights.
    bool needsRoot;
  };
  const std::string otherUser = " belongs to another user (uid " + std::to_string(AttackerId()) + ")";
  const std::vector<Case> cases = {
      {"a directory of another user on the way",
       [](const fs::path& home, const fs::path&) {
         fs::create_directories(home);
         // A failed ASSERT leaves the lambda but not the test: the failure is recorded and the
         // loop goes on to Prepare().
         ASSERT_EQ(chown(home.c_str(), AttackerId(), AttackerId()), 0);
       },
       "home", otherUser, true},
      {"a directory others can write on the way",
       [](const fs::path& home, const fs::path&) {
         fs::create_directories(home);
         // Set explicitly because the umask would strip bits from a mode given at creation.
         fs::permissions(home, fs::perms(0777));
       },
       "home", " is writable by group or others", false},
      {"a link of another user on the way",
       [](const fs::path& home, const fs::path&) {
         fs::create_directories(home.parent_path() / "real-home");
         fs::create_directory_symlink(home.parent_path() / "real-home", home);
         // lchown changes the link's own owner. chown would follow it and change real-home, which
         // is meant to stay the user's.
         ASSERT_EQ(lchown(home.c_str(), AttackerId(), AttackerId()), 0);
       },
       "home", otherUser, true},
      {"the tree itself writable by others",
       [](const fs::path&, const fs::path& treeRoot) {
         fs::create_directories(treeRoot);
         fs::permissions(treeRoot, fs::perms(0777));
       },
       "home/.cache/tevro-corvane", " is writable by group or others", false},
      {"a sticky directory others can write on the way",
       [](const fs::path& home, const fs::path&) {
         fs::create_directories(home);
         // In a sticky directory others may add entries but not rename or remove those they do not
         // own, so the tree cannot be swapped there.
         fs::permissions(home, fs::perms(01777));
       },
       "home", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With uid 0 as the other user the cases would prove nothing, since parts owned by root are
    // accepted.
    if (c.needsRoot && (geteuid() != 0 || AttackerId() == 0)) continue;
    TearDown();
    SetUp();
    c.arrange(dir / "home", root);
    const bool prepared = Prepare();
    EXPECT_EQ(prepared, c.problem.empty()) << error;
    if (prepared) continue;
    // Compared in full, so the message must name the offending entry and not the tree below it:
    // for the 0777 home it ends in "/home is writable by group or others".
    EXPECT_EQ(error, "another user could change it: " + (dir / c.named).string() + c.problem);
    // Refused before anything was made there.
    EXPECT_FALSE(fs::exists(dir / "real-home/.cache"));
    EXPECT_FALSE(fs::exists(root / "bin"));
  }
}

// The run directory comes back held open: the tree is reached through it
// whatever becomes of the path.
TEST_F(WorkingTreeTest, HandsBackTheRunDirectoryHeldOpen) {
  TFd held;
  ASSERT_TRUE(PrepareWorkingTree(tree, root, "l-tevro-server", runDirectory, error, &held)) << error;
  // From here on the path in `runDirectory` no longer exists; what follows works through the
  // descriptor alone.
  fs::rename(root, dir / "moved");
  struct stat opened {
  }, moved{};
  ASSERT_EQ(fstat(held.Get(), &opened), 0);
  ASSERT_EQ(stat((dir / "moved/bin").c_str(), &moved), 0);
  EXPECT_EQ(opened.st_ino, moved.st_ino);
  // The /proc entry leads to the open directory itself, so ".." is its parent at the new place,
  // where version.txt still links to the installed file.
  EXPECT_EQ(ReadFile("/proc/self/fd/" + std::to_string(held.Get()) + "/../version.txt"),
            "Mainversion:4.3.1\nSubversion:1\n");
}

// Where the user's cache cannot be used, the run works in a private tree in
// the temporary directory, held open, and that tree goes when the program
// ends.
TEST_F(WorkingTreeTest, AFallbackTreeGoesWhenTheProgramEnds) {
  fs::create_directories(dir / "shared");
  // Group-writable and not sticky, so a cache below it is refused and the fallback is taken.
  fs::permissions(dir / "shared", fs::perms(0775));
  const fs::path tmp = dir / "tmp";
  fs::create_directories(tmp);
  fs::permissions(tmp, fs::perms(01777));
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  // Output still buffered at the fork would be printed twice, as the child's std::exit flushes its
  // own copy.
  fflush(nullptr);
  // A child process is needed because the removal happens at program end; it also keeps the
  // changed environment and host paths out of the other tests.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(report[0]);
    setenv("XDG_CACHE_HOME", (dir / "shared/cache").c_str(), 1);
    setenv("TMPDIR", tmp.c_str(), 1);
    THostPaths paths = DefaultHostPaths();
    paths.ProgramDirectory = tree / "bin";
    SetHostPaths(paths);
    std::string text;
    for (const auto& [level, line] : UseWorkingTreeIfInstalled("l-tevro-server"))
      text += std::to_string(level) + " " + line + "\n";
    const THostPaths& used = HostPaths();
    text += "run directory " + used.RunDirectory + (used.RunDirectoryFd >= 0 ? " held\n" : "\n");
    // Reads the package through the run directory access, which shows that the fallback tree is
    // filled and reachable.
    text += ReadFile(RunDirectoryAccessOf(used) + "/../l-tevro-server_4.3.1.5-1/CLIENT_DATA/setup.tevroscript");
    const bool sent = write(report[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // std::exit runs exit handlers and static destructors, which _exit would skip. It does not
    // unwind the stack, so the child leaves the fixture's directory to the parent.
    std::exit(sent ? 0 : 1);
  }
  // As long as the parent holds a writing end, read() does not report end of file and the loop
  // below would hang.
  close(report[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(report[0]);
  int status = 0;
  // Waiting comes before the look at `tmp`, because the child removes its tree while exiting,
  // after it has sent the report.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);

  const std::string fallback = (tmp / "tevro-corvane.").string();
  // The group captures the fallback path and \\1 demands the same path as the parent of the run
  // directory. The leading 3 and 1 are the levels the child put before each line.
  const std::regex expected("3 Cannot use the working tree " + (dir / "shared/cache/tevro-corvane").string() +
                            ": another user could change it: " + (dir / "shared").string() +
                            " is writable by group or others\n1 Installed program in " + tree.string() +
                            ": the run works in (" + fallback + "[A-Za-z0-9]{6})\nrun directory \\1/bin held\nscript");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
  // The iterator is dereferenced just on failure, when there is an entry to name.
  EXPECT_TRUE(fs::is_empty(tmp)) << fs::directory_iterator(tmp)->path();
  EXPECT_FALSE(fs::exists(dir / "shared/cache"));
}

TEST_F(WorkingTreeTest, RefusesARootOfAnotherUser) {
  // GTEST_SKIP returns from the test, so the chown below is not tried without the rights for it.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the directory to another user";
  fs::create_directories(root);
  ASSERT_EQ(chown(root.c_str(), AttackerId(), AttackerId()), 0);
  EXPECT_FALSE(Prepare());
  EXPECT_NE(error.find("belongs to another user"), std::string::npos) << error;
  // The directory existed before the call, so emptiness, not absence, shows that nothing was made
  // in it.
  EXPECT_TRUE(fs::is_empty(root));
}

TEST(WorkingTreeRootTest, FollowsTheXdgCacheDirectory) {
  struct Case {
    const char* cache;  // nullptr: unset
    const char* home;
    std::string expected;
  };
  const std::string own = WorkingTreeRoot();
  const char* oldCache = getenv("XDG_CACHE_HOME");
  const char* oldHome = getenv("HOME");
  // Copied because later setenv calls may invalidate what getenv returned. Afterwards the two
  // pointers serve just to tell an unset variable from an empty one.
  const std::string savedCache = oldCache ? oldCache : "", savedHome = oldHome ? oldHome : "";
  unsetenv("HOME");
  unsetenv("XDG_CACHE_HOME");
  // With both variables unset this is the last resort, which the final case must reach as well.
  const std::string fromPasswd = WorkingTreeRoot();
  // An absolute XDG_CACHE_HOME wins; a relative one is passed over for HOME, and a trailing slash
  // in HOME is not doubled. With an empty cache and a relative HOME, neither counts.
  const std::vector<Case> cases = {
      {"/var/cache/u", "/home/u", "/var/cache/u/tevro-corvane"},
      {"relative/cache", "/home/u", "/home/u/.cache/tevro-corvane"},
      {nullptr, "/home/u/", "/home/u/.cache/tevro-corvane"},
      {"", "relative", fromPasswd},
  };
  for (const Case& c : cases) {
    if (c.cache)
      setenv("XDG_CACHE_HOME", c.cache, 1);
    else
      unsetenv("XDG_CACHE_HOME");
    setenv("HOME", c.home, 1);
    EXPECT_EQ(WorkingTreeRoot(), c.expected) << (c.cache ? c.cache : "(unset)") << " " << c.home;
  }
  // "/.cache/tevro-corvane" has 21 characters: 7 for "/.cache" and 14 for "/tevro-corvane".
  EXPECT_EQ(fromPasswd.substr(fromPasswd.size() - 21), "/.cache/tevro-corvane");
  if (oldCache)
    setenv("XDG_CACHE_HOME", savedCache.c_str(), 1);
  else
    unsetenv("XDG_CACHE_HOME");
  if (oldHome)
    setenv("HOME", savedHome.c_str(), 1);
  else
    unsetenv("HOME");
  // Shows that the environment is back as it was, so tests run later in this process see the same
  // root.
  EXPECT_EQ(WorkingTreeRoot(), own);
}

TEST_F(WorkingTreeTest, InstalledTreeIsTheOneWithTheMarker) {
  EXPECT_TRUE(IsInstalledTree(tree));
  fs::remove(tree / InstalledTreeMarker);
  EXPECT_FALSE(IsInstalledTree(tree));
  // The name alone is not enough: a directory called like the marker does not make the tree an
  // installed one.
  fs::create_directory(tree / InstalledTreeMarker);
  EXPECT_FALSE(IsInstalledTree(tree));
}

}  // namespace
