/*
 * Runs programs as child processes and manages the files that tests work on. Run, RunLimited and
 * RunShell all end in RunChild, which has StartChild launch the program on three pipes, then feeds
 * its input and collects both outputs in one poll loop, and reaps the child only after that loop.
 * ScratchDir makes its folder below TestTmpRoot and clears it with RemoveTree; the remaining
 * helpers read, write and list files and split text.
 */
#include "test_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace zbrtest {

namespace {

// lstat keeps a symbolic link from being followed: a link to a folder is unlinked and the folder
// it points to keeps its contents. A missing path returns quietly.
void RemoveTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        RemoveTree(path + "/" + e->d_name);
      }
      closedir(d);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

std::string TestTmpRoot() {
  const char* env = getenv("ZBR_TEST_TMP");
  std::string root = env && *env ? env : "/tmp/zembra-test-tmp";
  // The result is ignored because the folder usually exists already. Only the last path component
  // is created; if the root is still missing, the mkdir in ScratchDir throws.
  mkdir(root.c_str(), 0700);
  return root;
}

// Starts the child on the three pipes; 0 or an error number.
int StartChild(std::vector<char*>& args, const int (&inPipe)[2], const int (&outPipe)[2], const int (&errPipe)[2],
               const ChildLimits* limits, pid_t* pid) {
  if (limits == nullptr) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // The child must not keep the original pipe ends. With its own copy of inPipe[1] open, it
    // would never see end of file on its standard input.
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
      posix_spawn_file_actions_addclose(&actions, fd);
    int rc = posix_spawnp(pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
  }
  // posix_spawn sets no resource limits: fork, and only async-signal-safe
  // calls before the exec.
  pid_t child = fork();
  if (child < 0) return errno;
  if (child == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    // A negative value means no limit, while 0 is a real limit.
    if (limits->fileSizeBytes >= 0) {
      rlimit limit{static_cast<rlim_t>(limits->fileSizeBytes), static_cast<rlim_t>(limits->fileSizeBytes)};
      // An ignored signal stays ignored across the exec, so the setting reaches the started
      // program.
      signal(SIGXFSZ, SIG_IGN);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (limits->addressSpaceBytes >= 0) {
      rlimit limit{static_cast<rlim_t>(limits->addressSpaceBytes), static_cast<rlim_t>(limits->addressSpaceBytes)};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    if (limits->alarmSeconds > 0) alarm(limits->alarmSeconds);  // kept across the exec
    execve(args[0], args.data(), environ);
    // A failed exec shows up as exit code 127, not as the "spawn failed" text of the other branch.
    // _exit skips the exit handlers and stdio buffers copied from the parent.
    _exit(127);
  }
  *pid = child;
  return 0;
}

CommandResult RunChild(const std::vector<std::string>& argv, const std::string& stdinText,
                       const ChildLimits* limits) {
  CommandResult result;
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) || pipe(outPipe) || pipe(errPipe)) throw std::runtime_error("pipe failed");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = StartChild(args, inPipe, outPipe, errPipe, limits, &pid);
  // The parent drops its copies of the child's ends. While it held outPipe[1] or errPipe[1], read
  // would never report end of file and the loop below would not finish.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) {
    close(inPipe[1]);
    close(outPipe[0]);
    close(errPipe[0]);
    // exitCode keeps its default of -1 here, which tells a failed start from a program that ran.
    result.err = std::string("spawn failed: ") + strerror(rc);
    return result;
  }
  // Without this, writing to a child that has closed its input would kill the test process; now
  // write returns -1 and the input is closed. The setting is process-wide and stays in place.
  signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  if (stdinText.empty()) close(inPipe[1]);
  bool inOpen = !stdinText.empty();
  bool outOpen = true, errOpen = true;
  char buf[65536];
  // Ends when both outputs reach end of file, not when the child exits.
  while (outOpen || errOpen) {
    pollfd fds[3];
    int n = 0;
    if (outOpen) fds[n++] = {outPipe[0], POLLIN, 0};
    if (errOpen) fds[n++] = {errPipe[0], POLLIN, 0};
    if (inOpen) fds[n++] = {inPipe[1], POLLOUT, 0};
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      // A hang-up also sets revents, so a pipe closed by the child reaches the read below, which
      // returns 0 and ends that stream.
      if (!fds[i].revents) continue;
      if (fds[i].fd == inPipe[1]) {
        ssize_t w = write(inPipe[1], stdinText.data() + written, stdinText.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if (w <= 0 || written == stdinText.size()) {
          close(inPipe[1]);
          inOpen = false;
        }
        continue;
      }
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      if (r <= 0) {
        close(fds[i].fd);
        (fds[i].fd == outPipe[0] ? outOpen : errOpen) = false;
      } else {
        (fds[i].fd == outPipe[0] ? result.out : result.err).append(buf, static_cast<size_t>(r));
      }
    }
  }
  if (inOpen) close(inPipe[1]);
  int status = 0;
  struct rusage usage {};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.peakKiB = usage.ru_maxrss;
  // An exit status of 3 gives 3; death by SIGKILL (9) gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace

CommandResult Run(const std::vector<std::string>& argv, const std::string& stdinText) {
  return RunChild(argv, stdinText, nullptr);
}

CommandResult RunLimited(const std::vector<std::string>& argv, const ChildLimits& limits) {
  return RunChild(argv, "", &limits);
}

CommandResult RunShell(const std::string& commandLine) { return Run({"/bin/sh", "-c", commandLine}); }

ScratchDir::ScratchDir(const std::string& label) {
  static std::atomic<int> counter{0};
  std::string root = TestTmpRoot();
  // Label "t" in process 4711 gives t-4711-0, then t-4711-1. The process id separates parallel
  // test programs, the atomic counter the objects within one.
  std::string base = root + "/" + label + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  // Process ids are reused, so a kept folder from an earlier run may have this name.
  RemoveTree(base);
  if (mkdir(base.c_str(), 0700) != 0) throw std::runtime_error("cannot create " + base);
  path_ = base;
}

ScratchDir::~ScratchDir() {
  // Being set is enough: even an empty value keeps the files.
  if (!getenv("ZBR_KEEP_TEST_FILES")) RemoveTree(path_);
}

// A file that cannot be opened gives an empty string, just like an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A dangling symbolic link counts as existing, since lstat looks at the link itself.
bool PathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d)) {
      if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
      names.emplace_back(e->d_name);
    }
    closedir(d);
  }
  // readdir returns names in no fixed order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

// "a\r\n\nb" gives "a", "" and "b". A final newline adds no empty line, and a last line without a
// newline is kept as it stands, including a trailing \r.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string CliPath() { return ZBR_CLI_PATH; }
std::string SharedLibPath() { return ZBR_SHARED_LIB_PATH; }
std::string SourceDir() { return ZBR_SOURCE_DIR; }

}  // namespace zbrtest
