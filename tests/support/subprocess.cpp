/*
 * Runs a program as a child process with a chosen environment, working folder, standard files and
 * resource limits, and collects its exit status, peak memory and output. The constructor makes a
 * private temporary folder for the captured output and error, then forks and execs. wait polls
 * until the child ends or the timeout passes. The destructor kills a child that was never waited
 * for and removes the folder; runProcess does construction and wait in one step.
 */
#include "support/subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"

extern char** environ;

namespace tsupport {

namespace {

// Each inherited entry named in unsetEnv or set in env is dropped before env is appended. For
// example, OMP_NUM_THREADS=2 in env leaves one OMP_NUM_THREADS, not two.
std::vector<std::string> buildEnv(const ProcessOptions& options) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    bool drop = false;
    for (const std::string& u : options.unsetEnv) drop = drop || u == name;
    for (const std::string& o : options.env) drop = drop || o.substr(0, o.find('=')) == name;
    if (!drop) env.push_back(entry);
  }
  for (const std::string& o : options.env) env.push_back(o);
  return env;
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const ProcessOptions& options)
    : timeout_(options.timeoutSeconds) {
  if (argv.empty()) throw std::runtime_error("empty argument vector");
  char dirPattern[] = "/tmp/tessaro-proc-XXXXXX";
  if (mkdtemp(dirPattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = dirPattern;
  outPath_ = dir_ + "/out";
  errPath_ = dir_ + "/err";

  // Everything the child needs is prepared before fork: after it, only
  // async-signal-safe calls are allowed.
  std::vector<std::string> envStrings = buildEnv(options);
  std::vector<char*> args, env;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (std::string& e : envStrings) env.push_back(e.data());
  env.push_back(nullptr);
  // With stdoutPath given, output goes to that file, which must already exist and is neither
  // created nor truncated.
  const int out = options.stdoutPath.empty()
                      ? open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)
                      : open(options.stdoutPath.c_str(), O_WRONLY | O_CLOEXEC);
  const int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int in = open(options.stdinPath.c_str(), O_RDONLY | O_CLOEXEC);
  // O_CLOEXEC keeps these descriptors out of the executed program; the copies dup2 makes on 0, 1
  // and 2 do not carry the flag.
  if (out < 0 || err < 0 || in < 0) throw std::runtime_error("cannot open the standard files");
  const char* workDir = options.workDir.empty() ? nullptr : options.workDir.c_str();
  const rlim_t addressSpace = static_cast<rlim_t>(options.addressSpaceBytes);
  const rlim_t fileSize = static_cast<rlim_t>(options.fileSizeBytes);

  pid_ = fork();
  if (pid_ == 0) {
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Exit codes 126 (working folder), 125 (a limit refused) and 127 (exec failed) tell setup
    // failures apart in exitCode.
    if (workDir != nullptr && chdir(workDir) != 0) _exit(126);
    // A limit of 0 sets none.
    if (addressSpace != 0) {
      const rlimit limit{addressSpace, addressSpace};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
    }
    if (fileSize != 0) {
      // Ignored, SIGXFSZ would end the process: a write beyond the limit
      // then fails with EFBIG as on a full disk.
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{fileSize, fileSize};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    }
    execve(args[0], args.data(), env.data());
    _exit(127);
  }
  // The parent closes its copies before checking fork's result, so they are closed on that failure
  // too.
  close(out);
  close(err);
  close(in);
  if (pid_ < 0) throw std::runtime_error("fork failed");
}

Process::~Process() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void Process::signal(int sig) const {
  if (pid_ > 0) kill(pid_, sig);
}

ProcessResult Process::wait() {
  ProcessResult result;
  // The timeout counts from the call to wait, not from the start of the child.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_);
  int status = 0;
  rusage usage{};
  for (;;) {
    const pid_t done = wait4(pid_, &status, WNOHANG, &usage);
    if (done == pid_) break;
    // When wait4 fails, the result is returned as initialized, without reading the output files.
    if (done < 0) return result;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      wait4(pid_, &status, 0, &usage);
      result.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // -1 marks the child as reaped, so the destructor neither kills nor waits again.
  pid_ = -1;
  result.maxRssKb = usage.ru_maxrss;
  // exitCode is set only for a normal exit and termSignal only for a signal; a timeout gives
  // SIGKILL.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
  result.out = readFile(outPath_);
  result.err = readFile(errPath_);
  return result;
}

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  Process p(argv, options);
  return p.wait();
}

}  // namespace tsupport
