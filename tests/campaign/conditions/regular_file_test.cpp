#include "campaign/conditions/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "campaign/conditions/sha256.h"
#include "tests/support/temp_files.h"

namespace jbmcheck::campaign {
namespace {

// Every kind of file the campaign may be given to read: only a regular one
// is read, and none blocks (a FIFO without a writer, /dev/zero, a terminal)
// or is read for ever. A test that hangs here fails by ctest's timeout.
TEST(RegularFile, OnlyARegularFileIsRead) {
  testing_support::ScratchDir dir;
  const std::string regular = dir.write("regular", "bytes\n");
  const std::string empty = dir.write("empty", "");
  const std::string fifo = dir.path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = dir.path("link");
  std::filesystem::create_symlink(regular, link);
  const std::string fifoLink = dir.path("fifo_link");
  std::filesystem::create_symlink(fifo, fifoLink);
  // A socket bound in the folder, where the path is short enough for one.
  const std::string socketPath = dir.path("socket");
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const bool haveSocket = sock >= 0 && socketPath.size() < sizeof address.sun_path &&
                          (std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size()),
                           bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
  const struct {
    std::string path;
    bool read;
    std::string content;  // when read
    std::string error;    // otherwise
  } cases[] = {
      {regular, true, "bytes\n", ""},
      {empty, true, "", ""},
      {link, true, "bytes\n", ""},
      {fifo, false, "", "not a regular file (a FIFO)"},
      {fifoLink, false, "", "not a regular file (a FIFO)"},
      {"/dev/zero", false, "", "not a regular file (a character device)"},
      {"/dev/null", false, "", "not a regular file (a character device)"},
      {dir.root().string(), false, "", "Is a directory"},
      {dir.path("missing"), false, "", "No such file or directory"},
      {haveSocket ? socketPath : dir.path("missing"), false, "",
       haveSocket ? "No such device or address" : "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string content = "old";
    std::string error;
    EXPECT_EQ(readRegularFile(c.path, content, error), c.read);
    EXPECT_EQ(content, c.content);
    if (!c.read) {
      EXPECT_EQ(error, c.error);
    }
    std::uint64_t size = 0;
    std::string hex;
    EXPECT_EQ(sha256File(c.path, size, hex, error), c.read);
    if (!c.read) {
      EXPECT_EQ(error, c.error);
    }
  }
  if (sock >= 0) close(sock);
}

// The descriptor is the file's, blocking again, closed by an exec, and its
// stamp is what stat says of the path.
TEST(RegularFile, TheDescriptorBlocksAgainAndIsClosedByAnExec) {
  testing_support::ScratchDir dir;
  const std::string path = dir.write("regular", "12345");
  std::string error;
  FileStamp stamp;
  const int fd = openRegularFile(path, error, &stamp);
  ASSERT_GE(fd, 0) << error;
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  close(fd);
  EXPECT_TRUE(stamp.exists);
  EXPECT_TRUE(stamp.regular);
  EXPECT_EQ(stamp.size, 5u);
  EXPECT_EQ(stamp, stampOfPath(path));
  EXPECT_FALSE(stampOfPath(dir.path("missing")).exists);
}

// A hash asked to stop ends before its next block, with a reason.
TEST(RegularFile, AHashThatIsStoppedEndsAtOnce) {
  testing_support::ScratchDir dir;
  const std::string path = dir.write("large", std::string(3 << 20, 'x'));
  int blocks = 0;
  std::uint64_t size = 0;
  std::string hex;
  std::string error;
  EXPECT_FALSE(sha256File(path, size, hex, error, [&blocks] { return ++blocks > 1; }));
  EXPECT_EQ(error, "interrupted");
  EXPECT_EQ(blocks, 2);
  FileStamp opened;
  FileStamp ended;
  EXPECT_TRUE(sha256File(
      path, size, hex, error, [] { return false; }, &opened, &ended));
  EXPECT_EQ(size, 3u << 20);
  EXPECT_EQ(opened, ended);
  EXPECT_EQ(opened, stampOfPath(path));
}

}  // namespace
}  // namespace jbmcheck::campaign
