// tessaro: a command-line host for libtessaro.so.
//
//   tessaro [--records FILE] [--quiet] [--version] [--help] OPTIONS...
//
// Loads the library, runs one cycle on its default context with OPTIONS
// passed through unchanged (for example -Sjob.CFG -POF) and exits with the
// run's status word (0 done, 3 job refused by its validation, 100 stopped,
// other values failed), 2 when no run took place (usage, an unusable
// settings file, a library that cannot be loaded, a run the library did not
// set up) or 130 after a second Ctrl-C (the run's temporary directory
// removed first).  SIGTERM and SIGHUP count as Ctrl-C does.  Standard output
// carries the POF text of the run and nothing else (the version text in the
// version mode, -V); every numbered message of the run, with its text, and a
// closing summary line go to standard error.
//
// The usage text (kUsage below) is the user's reference.
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/files/run_dir.h"
#include "base/messages/message_texts.h"
#include "base/messages/messages.h"
#include "base/version_text.h"
#include "formats/settings/pcf_file.h"
#include "tessaro.h"

namespace {

// Exit status when no run took place, and after a second Ctrl-C.  Every
// other exit status is the run's status word: 0 done, 1 (or another word)
// failed, kStatusRefused, kStopSignal.
constexpr int kExitNoRun = 2;
constexpr int kExitInterrupted = 130;
// Signal word that asks a running cycle to stop, and the status word of a
// stopped run.
constexpr int kStopSignal = 100;
// Status word of a job that the library refused after checking its values.
constexpr int kStatusRefused = 3;
// Seconds a run may take to stop after the first Ctrl-C before the process
// ends anyway (a run blocked in a system call never polls the signal word).
constexpr int kStopGraceSeconds = 5;
// How long an idle OpenMP thread spins before it sleeps, in the runtime's
// rounds of its wait loop (a pause instruction each, some 20 ns).
constexpr const char* kIdleSpinCount = "5000";
// The heap settings of the run (see setHeapPolicy): bytes a heap grows by
// beyond each request, the size from which a block is mapped on its own,
// and the free bytes at a heap's top it keeps.  The last two are where the
// C library's own rule ends up once a block of 32 MiB has been freed.
constexpr int kHeapGrowthBytes = 32 << 20;
constexpr int kOwnMappingBytes = 32 << 20;
constexpr int kHeapKeptBytes = 64 << 20;
// Record code and channel of the numbered messages; the trace message.
constexpr int32_t kErrorRecordCode = 101;
constexpr int32_t kAbortRecordCode = 102;
constexpr int kMessageChannel = 0;
constexpr int kTraceMessageNumber = 9999;
// Bytes of a settings file looked at to tell text from binary data.
constexpr std::size_t kTextProbeBytes = 4096;
// Numbers of the host's own settings messages: a file that is not a regular
// one (as the library's readers number it), and settings (a file or standard
// input) that cannot be read, are not text or are too large.
constexpr int kMsgNotRegularFile = 337;
constexpr int kMsgSettingsUnusable = 338;
// The library's messages of a POF file that could not be opened or that
// another run holds locked (kPofMsgNotWritable, kPofMsgLocked,
// output/pof/pof_writer.h) and of any output file that
// lost what was written to it (kMsgOutputNotWritten, base/messages/messages.h, whose
// constant alone the host takes): the summary then claims no paths for it.
constexpr int kMsgPofNotOpened = 339;
constexpr int kMsgPofLocked = 352;
// The library's name for PCF settings read from standard input.
constexpr std::string_view kStdinSettings = "| stdin";

const char kUsage[] =
    "usage: tessaro [--records FILE] [--quiet] [--version] [--help] OPTIONS...\n"
    "\n"
    "Runs the profile finishing cycle of libtessaro.so once, with OPTIONS passed to\n"
    "the library unchanged, for example:  tessaro -Sjob -POF\n"
    "\n"
    "Library options:\n"
    "  -SNAME   the settings.  A NAME that ends in .CFG (any case) is a CFG job file\n"
    "           read as it is (-Sa.CFG reads a.CFG).  Any other NAME reads the PCF\n"
    "           file NAME.pcf (NAME itself when it ends in .pcf) after the cycle's\n"
    "           defaults qzProf.def, both from the working directory: -Sjob reads\n"
    "           qzProf.def and job.pcf.  \"-S| stdin\" reads the PCF settings from\n"
    "           standard input (text of at most 16 MiB).  A missing PCF file\n"
    "           leaves the defaults of qzProf.def; a missing CFG job stops here\n"
    "           (message 337, status 2).\n"
    "  -POF     POF text output (the default);  -PCF  kFY output mode\n"
    "  -V       the version mode of the cycle: no run, the version text is printed\n"
    "  -? -A -D -P -Y\n"
    "           option modes of the cycle (option query, help texts) instead of a run;\n"
    "           where the settings name no help text, one line says so\n"
    "Every argument is an option: \"tessaro job.CFG\" is refused (use -Sjob.CFG).\n"
    "\n"
    "Host options:\n"
    "  --records FILE  write one line per record received to FILE\n"
    "  --quiet         no summary line at the end\n"
    "  --version       print the version text and exit\n"
    "  --help, -h      print this text\n"
    "\n"
    "Output: the POF text goes to standard output, or is appended to the file\n"
    "that the settings name (pofFilename in a PCF file, *APT in a CFG file).\n"
    "Numbered messages with their texts (\"tessaro: error 304: boundary file\n"
    "nosuch.bnd cannot be read\", also warning and note) and a summary line go to\n"
    "standard error.\n"
    "\n"
    "Environment:\n"
    "  TESSARO_LIBRARY   the library to load (default: ../lib/libtessaro.so beside\n"
    "                    this program, then libtessaro.so from the loader's path)\n"
    "  TESSARO_VYRDEBUG  the debug marker file of the geometry library's error log\n"
    "  OMP_NUM_THREADS   threads of a run (default: one per processor)\n"
    "  OMP_WAIT_POLICY   how idle threads wait (default here: passive, they sleep\n"
    "                    after a short spin, GOMP_SPINCOUNT)\n"
    "\n"
    "Ctrl-C, SIGTERM or SIGHUP asks the run to stop (status 100): it ends as a\n"
    "stopped run and removes its temporary files.  A second one, or a run that has\n"
    "not stopped 5 seconds after the first, ends the program with status 130 after\n"
    "removing the run's temporary directory.\n"
    "\n"
    "Exit status:\n"
    "  0    done: the output is complete (warnings may come before, such as\n"
    "       6007 of a holder check that marks the colliding points)\n"
    "  1    failed (or another status word of the cycle): an error message says\n"
    "       what, and the output is not to be machined\n"
    "  2    no run (usage, unusable settings, a library that cannot be loaded,\n"
    "       a run the library did not set up)\n"
    "  3    the job was refused: a value was checked and turned down before any\n"
    "       work (its message names it)\n"
    "  100  stopped\n"
    "  130  interrupted\n";

using GetCycleFn = void* (*)();
using ExecCycleFn = int (*)(void*, int, char**, HostCallbackSet*);
using SetSignalFn = int (*)(void*, int);
using GetSignalFn = int (*)(void*);

struct Library {
  void* handle = nullptr;
  GetCycleFn getCycle = nullptr;
  ExecCycleFn execCycle = nullptr;
  SetSignalFn setSignal = nullptr;
  GetSignalFn getSignal = nullptr;
};

// Each thread of a run allocates from a heap of its own, which by default
// grows 128 KiB at a time and gives its top back as soon as it is free;
// every such step is a system call that changes the process's mappings,
// and with several threads the kernel then interrupts each processor they
// ran on.  A pocket job on 100,000 triangles made 175 of them with 8
// threads (10 with one); with heaps that grow in large steps and keep what
// they had, 24.  Memory a heap grows by is only reserved until it is used.
// A user who tuned the C library's heap (its tunables or the variables of
// these three settings) keeps what they chose.
void setHeapPolicy() {
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if ((tunables != nullptr && std::strstr(tunables, "glibc.malloc.") != nullptr) ||
      std::getenv("MALLOC_TOP_PAD_") != nullptr ||
      std::getenv("MALLOC_MMAP_THRESHOLD_") != nullptr ||
      std::getenv("MALLOC_TRIM_THRESHOLD_") != nullptr) {
    return;
  }
  mallopt(M_TOP_PAD, kHeapGrowthBytes);
  mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
  mallopt(M_TRIM_THRESHOLD, kHeapKeptBytes);
}

std::string executableDir() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  buf[n] = '\0';
  std::string path(buf);
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The address of the entry point name in the library, or null with the
// library and the function named on standard error.
void* entryPoint(const Library& lib, const std::string& path, const char* name) {
  dlerror();
  void* fn = dlsym(lib.handle, name);
  if (fn == nullptr) {
    std::fprintf(stderr,
                 "tessaro: error: %s is not the tessaro library: it lacks the function %s\n",
                 path.c_str(), name);
  }
  return fn;
}

bool openLibrary(Library* lib) {
  std::vector<std::string> candidates;
  if (const char* env = std::getenv("TESSARO_LIBRARY"); env != nullptr && env[0] != '\0') {
    candidates.emplace_back(env);
  } else {
    const std::string dir = executableDir();
    if (!dir.empty()) candidates.push_back(dir + "/../lib/libtessaro.so");
    candidates.emplace_back("libtessaro.so");
  }
  std::string errors;
  std::string loaded;
  for (const std::string& path : candidates) {
    lib->handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib->handle != nullptr) {
      loaded = path;
      break;
    }
    const char* err = dlerror();
    errors += "\n  ";
    errors += err != nullptr ? err : path;
  }
  if (lib->handle == nullptr) {
    std::fprintf(stderr, "tessaro: error: cannot load the library:%s\n", errors.c_str());
    return false;
  }
  lib->getCycle = reinterpret_cast<GetCycleFn>(entryPoint(*lib, loaded, "qzCSgetCycle"));
  if (lib->getCycle == nullptr) return false;
  lib->execCycle = reinterpret_cast<ExecCycleFn>(entryPoint(*lib, loaded, "qzCSexecCycle"));
  if (lib->execCycle == nullptr) return false;
  lib->setSignal = reinterpret_cast<SetSignalFn>(entryPoint(*lib, loaded, "qzCSsetSignal"));
  if (lib->setSignal == nullptr) return false;
  lib->getSignal = reinterpret_cast<GetSignalFn>(entryPoint(*lib, loaded, "qzCSgetSignal"));
  return lib->getSignal != nullptr;
}

// A copy of text in which quotes, backslashes and unprintable bytes are
// escaped, so that it stays on one line.
std::string escaped(const std::string& text, bool escapeQuotes) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (escapeQuotes && (c == '"' || c == '\\')) {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7f) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", c);
      out += esc;
    } else {
      out += ch;
    }
  }
  return out;
}

// A message of the host's own, as the library's are printed.
void printHostMessage(int number, const std::string& value) {
  std::fprintf(stderr, "tessaro: %s\n", escaped(msgTextFormat(number, true, value), false).c_str());
}

// ---------------------------------------------------------------------------
// Settings file check: the file that -S names, resolved as the library
// resolves it, is looked at before the run, so that a mistake is named on
// standard error instead of vanishing into a run with default settings.

bool endsWithNoCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(tail[i])) !=
        std::tolower(static_cast<unsigned char>(suffix[i]))) {
      return false;
    }
  }
  return true;
}

// The file that the setting argument NAME of -SNAME reads ("" for standard
// input).
std::string settingsPath(const std::string& name) {
  if (name == kStdinSettings) return {};
  if (name.size() >= 5 && endsWithNoCase(name, ".CFG")) return name;
  if (name.size() >= 4 && endsWithNoCase(name, ".pcf")) return name;
  return name + ".pcf";
}

// The name of a file beside path whose name differs from it in case only
// ("job.CFG" for "job.cfg"), or empty.
std::string sameNameOtherCase(const std::string& path) {
  const std::filesystem::path p(path);
  const std::string name = p.filename().string();
  std::error_code ec;
  const std::filesystem::path dir = p.has_parent_path() ? p.parent_path() : ".";
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string other = entry.path().filename().string();
    if (other.size() == name.size() && other != name && endsWithNoCase(other, name)) return other;
  }
  return {};
}

// False (with the error on standard error) when the settings file cannot be
// used.  A missing PCF file is a warning: the cycle runs on its defaults
// file; a CFG job has no defaults to run on, so a missing one stops the
// host before the run.
bool checkSettingsFile(const std::string& path, bool cfg) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT && cfg) {
      const std::string other = sameNameOtherCase(path);
      printHostMessage(kMsgNotRegularFile,
                       "settings file " + path + " (no such file" +
                           (other.empty() ? std::string() : "; " + other + " differs in case") +
                           ")");
      return false;
    }
    if (errno == ENOENT) {
      std::fprintf(stderr, "tessaro: warning: settings file %s not found; defaults used\n",
                   path.c_str());
      return true;
    }
    printHostMessage(kMsgSettingsUnusable, "settings file " + path + ": " + std::strerror(errno));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    printHostMessage(kMsgNotRegularFile, "settings file " + path);
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    printHostMessage(kMsgSettingsUnusable,
                     "settings file " + path + " cannot be read: " + std::strerror(errno));
    return false;
  }
  char buf[kTextProbeBytes];
  const std::size_t n = std::fread(buf, 1, sizeof buf, f);
  std::fclose(f);
  if (std::memchr(buf, '\0', n) != nullptr) {
    printHostMessage(kMsgSettingsUnusable, "settings file " + path + " is not a text file");
    return false;
  }
  return true;
}

// Settings from standard input are looked at as a settings file is, but
// standard input can be read only once: the host reads it whole (at most
// kPcfStdinMaxBytes, the library's own bound, and text only) and hands the
// library the same bytes in a memory file that takes standard input's
// place.  A device that never ends, such as /dev/zero, is refused at its
// first NUL byte.  False (with the message on standard error) when the
// input cannot be used.
bool takeStdinSettings() {
  std::string text;
  char chunk[65536];
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      printHostMessage(kMsgSettingsUnusable,
                       std::string("settings from standard input: ") + std::strerror(errno));
      return false;
    }
    if (n == 0) break;
    const auto got = static_cast<std::size_t>(n);
    if (std::memchr(chunk, '\0', got) != nullptr) {
      printHostMessage(kMsgSettingsUnusable, "settings from standard input are not text");
      return false;
    }
    if (got > kPcfStdinMaxBytes - text.size()) {
      printHostMessage(kMsgSettingsUnusable, "settings from standard input hold more than " +
                                                 std::to_string(kPcfStdinMaxBytes) + " bytes");
      return false;
    }
    text.append(chunk, got);
  }
  const int fd = memfd_create("tessaro-settings", MFD_CLOEXEC);
  bool ok = fd >= 0;
  for (std::size_t done = 0; ok && done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ok && lseek(fd, 0, SEEK_SET) == 0 && dup2(fd, STDIN_FILENO) == STDIN_FILENO;
  if (!ok) {
    printHostMessage(kMsgSettingsUnusable,
                     std::string("settings from standard input: ") + std::strerror(errno));
  }
  if (fd >= 0) close(fd);
  return ok;
}

// ---------------------------------------------------------------------------
// Records: the log, the messages on standard error, and what the summary
// reports.

std::FILE* gRecordLog = nullptr;
std::mutex gRecordMutex;
long long gRecordCount = 0;
// Tool paths (move-kind markers of a cutting path) and tool positions
// (rapid and line moves of the contour channel) of the run.
long long gPathCount = 0;
long long gPointCount = 0;
constexpr int kMarkerChannel = 12;
constexpr int kContourChannel = 31;
constexpr int32_t kMoveKindRecord = 5005;
constexpr int32_t kMoveKindPath = 115;
constexpr std::size_t kMarkerKindOffset = 12;

bool isMoveRecord(int32_t code) {
  return code == 3107 || code == 3109 || code == 3114 || code == 3118;
}
std::string gOutputFile;
// The run told that its output file was not (fully) written.
bool gOutputLost = false;

bool isTextRecord(int32_t code) {
  return (code >= 100 && code <= 112) || (code >= 201 && code <= 204) || code == 301 ||
         code == 1001 || code == 3001 || code == 3131 || code == 3199 || code == 4101;
}

bool isMarkerRecord(int32_t code) { return code >= 5001 && code <= 5005; }

// The text field at offset (at most 256 bytes, up to its terminator).
std::string fieldText(const OutputRecord* record, std::size_t offset) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(record);
  std::string out;
  for (std::size_t i = 0; i < 256 && offset + i < sizeof(OutputRecord); ++i) {
    const unsigned char c = bytes[offset + i];
    if (c == '\0') break;
    out += static_cast<char>(c);
  }
  return out;
}

void appendText(std::string* line, const OutputRecord* record, std::size_t offset) {
  *line += " \"" + escaped(fieldText(record, offset), true) + "\"";
}

int32_t readI32(const OutputRecord* record, std::size_t offset) {
  int32_t v;
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(record) + offset, sizeof v);
  return v;
}

// A message of the run as one line on standard error: "number,value" (or a
// number alone) with its text (base/messages/message_texts.h), a text without number
// as an error.
void printMessage(const std::string& text) {
  const std::size_t comma = text.find(',');
  const std::string number = text.substr(0, comma);
  const bool numbered = !number.empty() && number.size() <= 9 &&
                        number.find_first_not_of("0123456789") == std::string::npos;
  if (!numbered) {
    std::fprintf(stderr, "tessaro: error: %s\n", escaped(text, false).c_str());
    return;
  }
  const int n = std::stoi(number);
  if (n == kMsgPofNotOpened || n == kMsgPofLocked || n == kMsgOutputNotWritten) {
    gOutputLost = true;
  }
  if (n == kTraceMessageNumber) return;
  const bool hasValue = comma != std::string::npos;
  const std::string line =
      msgTextFormat(n, hasValue, hasValue ? std::string_view(text).substr(comma + 1) : "");
  std::fprintf(stderr, "tessaro: %s\n", escaped(line, false).c_str());
}

// The POF file that the settings echo names (pofFilename, *APT).
void notePofFile(int32_t code, const std::string& value) {
  static const std::string kPcfKey = "\"pofFilename\":=\"";
  if ((code == 201 || code == 202) && value.rfind(kPcfKey, 0) == 0 &&
      value.size() > kPcfKey.size()) {
    gOutputFile = value.substr(kPcfKey.size(), value.size() - kPcfKey.size() - 1);
  } else if (code == 204 && value.rfind("*APT ", 0) == 0) {
    gOutputFile = value.substr(5);
  }
}

// The callbacks: user is the function's number (0, 1 or 2).  A channel-0
// record reaches fn0 and fn1; it is counted and shown once, by fn0.
int onRecord(void* /*ctx*/, int channel, OutputRecord* record, intptr_t user) {
  if (record == nullptr) return 1;
  const int32_t code = readI32(record, 0);
  std::lock_guard<std::mutex> lock(gRecordMutex);
  if (!(channel == kMessageChannel && user == 1)) ++gRecordCount;
  if (channel == kMarkerChannel && code == kMoveKindRecord &&
      readI32(record, kMarkerKindOffset) == kMoveKindPath) {
    ++gPathCount;
  }
  if (channel == kContourChannel && isMoveRecord(code)) ++gPointCount;
  // The abort record of a run that its settings stopped carries a message
  // too ("1,(polySource)"): it says why the run failed.
  if (channel == kMessageChannel && user == 0 &&
      (code == kErrorRecordCode || code == kAbortRecordCode)) {
    printMessage(fieldText(record, 264));
  }
  if (user == 1 && channel == 1) notePofFile(code, fieldText(record, 264));
  if (gRecordLog == nullptr) return 1;
  std::string line =
      "fn" + std::to_string(user) + " " + std::to_string(channel) + " " + std::to_string(code);
  if (isTextRecord(code)) {
    appendText(&line, record, 8);
    appendText(&line, record, 264);
    appendText(&line, record, 520);
  } else if (isMarkerRecord(code)) {
    line += ' ';
    line += std::to_string(readI32(record, 8)) + " " + std::to_string(readI32(record, 12));
    appendText(&line, record, 16);
    appendText(&line, record, 272);
    appendText(&line, record, 528);
  }
  line += '\n';
  std::fputs(line.c_str(), gRecordLog);
  return 1;
}

// ---------------------------------------------------------------------------
// Ctrl-C, and the requests to end that a terminal or a process manager
// sends (SIGTERM, SIGHUP): the first one only posts a semaphore
// (async-signal-safe), and a watcher thread turns it into the stop signal,
// so that the run ends as a stopped run does, with its output closed and its
// temporary and spill files removed.  When the run has not stopped
// kStopGraceSeconds later, or a second one comes, the watcher removes the
// run's temporary directory itself, which the library names through a
// memfd (base/files/run_dir.h), and ends the process.  A third one, or a second
// one without a watcher, ends the process in the handler itself.

// The signals that ask the run to stop.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Rounds of removing the run's temporary directory while the run, still
// working, may make new files in it.
constexpr int kRunDirRemoveRounds = 100;

sem_t gInterrupts;
std::atomic<bool> gRunOver{false};
std::atomic<bool> gWatching{false};
std::atomic<int> gInterruptCount{0};
// The descriptor that holds the name of the run's temporary directory, or -1.
int gRunDirFd = -1;

extern "C" void onInterrupt(int) {
  const int saved = errno;
  const int count = gInterruptCount.fetch_add(1) + 1;
  if (count >= 2) {
    static const char kText[] = "\ntessaro: interrupted\n";
    const ssize_t ignored = write(STDERR_FILENO, kText, sizeof kText - 1);
    (void)ignored;
    if (count >= 3 || !gWatching.load()) _exit(kExitInterrupted);
  }
  sem_post(&gInterrupts);
  errno = saved;
}

// Opens the descriptor through which the library names the run's temporary
// directory, and names it in the environment.
void openRunDirNote() {
  gRunDirFd = memfd_create("tessaro-run-dir", MFD_CLOEXEC);
  if (gRunDirFd < 0) return;
  setenv(kRunDirFdEnv, std::to_string(gRunDirFd).c_str(), 1);
}

// Removes the run's temporary directory (spill files, facetted surfaces,
// generated boundaries) before the process ends under a run that has not
// cleaned up.  The run may still make files in it meanwhile: once the
// directory itself is gone, nothing more can be made there.
void removeRunDir() {
  if (gRunDirFd < 0) return;
  char name[PATH_MAX + 1];
  const ssize_t n = pread(gRunDirFd, name, sizeof name - 1, 0);
  if (n <= 0) return;
  name[n] = '\0';
  if (name[0] != '/') return;  // no directory (or a name cut short)
  for (int round = 0; round < kRunDirRemoveRounds; ++round) {
    std::error_code ec;
    std::filesystem::remove_all(name, ec);
    struct stat st;
    if (lstat(name, &st) != 0 && errno == ENOENT) return;
  }
}

// Ends the process for a run that was not let finish: its temporary
// directory removed first.  Watcher thread.
[[noreturn]] void endInterrupted() {
  removeRunDir();
  // The POF text the run wrote so far goes out, unless the run's own thread
  // is blocked inside a write to standard output (and holds its lock).  A
  // reader that stopped reading (a full pipe) must not hold the end up: the
  // last flush gives up instead of waiting for room.
  const int flags = fcntl(STDOUT_FILENO, F_GETFL);
  if (flags >= 0) fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK);
  if (ftrylockfile(stdout) == 0) {
    fflush_unlocked(stdout);
    funlockfile(stdout);
  }
  _exit(kExitInterrupted);
}

struct Interrupts {
  std::thread watcher;
  // Whether each stop signal got the handler, and what it had before.
  bool installed[std::size(kStopSignals)] = {};
  struct sigaction previous[std::size(kStopSignals)] = {};
};

void startInterrupts(Interrupts* in, const Library& lib, void* ctx) {
  if (sem_init(&gInterrupts, 0, 0) != 0) return;
  in->watcher = std::thread([&lib, ctx] {
    while (sem_wait(&gInterrupts) != 0 && errno == EINTR) {
    }
    if (gRunOver.load()) return;
    lib.setSignal(ctx, kStopSignal);
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += kStopGraceSeconds;
    for (;;) {
      if (sem_timedwait(&gInterrupts, &deadline) == 0) {
        if (gRunOver.load()) return;  // the run is over
        endInterrupted();             // a second signal
      }
      if (errno == EINTR) continue;
      if (errno == ETIMEDOUT && !gRunOver.load()) {
        std::fprintf(stderr, "tessaro: the run did not stop within %d seconds; interrupted\n",
                     kStopGraceSeconds);
        endInterrupted();
      }
      return;
    }
  });
  gWatching.store(true);
  struct sigaction sa {};
  sa.sa_handler = onInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    in->installed[i] = sigaction(kStopSignals[i], &sa, &in->previous[i]) == 0;
  }
}

void stopInterrupts(Interrupts* in) {
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    if (in->installed[i]) sigaction(kStopSignals[i], &in->previous[i], nullptr);
  }
  if (in->watcher.joinable()) {
    gRunOver.store(true);
    gWatching.store(false);
    sem_post(&gInterrupts);
    in->watcher.join();
    sem_destroy(&gInterrupts);
  }
}

const char* statusText(int status) {
  if (status == 0) return "done";
  if (status == kStopSignal) return "stopped";
  if (status == kStatusRefused) return "refused";
  return "failed";
}

// Whether the library takes arg as an option (as its argument parser does):
// "-" or "/" with one of the letters ? A D P V Y (any case), IPC..., M...,
// PCF or POF (upper-case P), or S/s with the settings; "?" alone.  Anything
// else would reach the cycle as a positional argument, which no cycle reads:
// "tessaro job.CFG" would run nothing at all.
bool isLibraryOption(std::string_view arg) {
  if (arg == "?") return true;
  if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) return false;
  const std::string_view rest = arg.substr(1);
  const char letter = rest[0];
  if (rest.size() == 1) return letter != '\0' && std::strchr("?AaDdPpVvYy", letter) != nullptr;
  switch (letter) {
    case 'I':
    case 'i':
      return rest.size() >= 3 && endsWithNoCase(rest.substr(0, 3), "IPC");
    case 'M':
    case 'm':
    case 'S':
    case 's':
      return true;
    case 'P':
      return rest.size() == 3 && (endsWithNoCase(rest, "PCF") || endsWithNoCase(rest, "POF"));
    default:
      return false;
  }
}

// The help modes (-? -A -P -Y -D) write the help text files that the
// cycle's settings name to standard output; a cycle that names none writes
// nothing at all, and the host says so instead of ending in silence.  For
// such a run standard output goes to an unnamed temporary file, whose bytes
// are copied out after the run.
class StdoutCapture {
 public:
  bool start() {
    std::fflush(stdout);
    file_ = std::tmpfile();
    if (file_ == nullptr) return false;
    saved_ = dup(STDOUT_FILENO);
    if (saved_ >= 0 && dup2(fileno(file_), STDOUT_FILENO) >= 0) return true;
    if (saved_ >= 0) close(saved_);
    std::fclose(file_);
    file_ = nullptr;
    return false;
  }
  // Puts standard output back, copies what the run wrote to it and returns
  // the number of bytes.
  long long finish() {
    if (file_ == nullptr) return 0;
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    std::rewind(file_);
    long long count = 0;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file_)) > 0; count += n) {
      std::fwrite(chunk, 1, n, stdout);
    }
    std::fclose(file_);
    file_ = nullptr;
    return count;
  }

 private:
  std::FILE* file_ = nullptr;
  int saved_ = -1;
};

// The line that says why help mode letter showed nothing.
std::string nothingToShow(char letter) {
  const char* setting = letter == 'A' ? "algorithm" : letter == 'P' ? "parameters" : "layers";
  const std::string mode = std::string("-") + letter;
  if (letter == '?' || letter == 'D') return mode + " shows nothing: the cycle has no text for it";
  return mode + " shows nothing: the settings name no help text file (setting \"" + setting + "\")";
}

void printVersion() {
  char text[kVersionTextSize];
  std::printf("%s\n", cycFormatFileVersion(text, sizeof text));
}

int usageError(const std::string& problem) {
  if (!problem.empty()) std::fprintf(stderr, "tessaro: %s\n", problem.c_str());
  std::fputs(kUsage, stderr);
  return kExitNoRun;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  const char* recordsPath = nullptr;
  bool quiet = false;
  bool kfyMode = false;
  std::string settings;
  bool hasSettings = false;
  // The library's version mode (-V) shows the version text after the run.
  bool versionMode = false;
  // The letter of a help mode, or 0.
  char helpMode = 0;
  if (argc <= 1) return usageError("");
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      printVersion();
      return 0;
    }
    if (arg == "--quiet") {
      quiet = true;
      continue;
    }
    if (arg == "--records") {
      if (i + 1 >= argc) return usageError("--records needs a file name");
      recordsPath = argv[++i];
      continue;
    }
    if (arg.starts_with("--records=")) {
      recordsPath = argv[i] + std::strlen("--records=");
      continue;
    }
    if (arg.starts_with("--")) return usageError("unknown option " + std::string(arg));
    if (arg.size() > 2 && (arg[0] == '-' || arg[0] == '/') && (arg[1] == 'S' || arg[1] == 's')) {
      settings = std::string(arg.substr(2));
      hasSettings = true;
    }
    if (!isLibraryOption(arg)) {
      if (arg.starts_with('-')) return usageError("unknown option " + std::string(arg));
      return usageError(std::string(arg) +
                        " is not an option (settings are named with -S, as in -S" +
                        std::string(arg) + ")");
    }
    if (arg == "-PCF") kfyMode = true;
    if (arg == "-POF") kfyMode = false;
    if (arg.size() == 2 && (arg[1] == 'V' || arg[1] == 'v')) versionMode = true;
    if (arg == "?") helpMode = '?';
    if (arg.size() == 2 && std::strchr("?AaDdPpYy", arg[1]) != nullptr) {
      helpMode = static_cast<char>(std::toupper(static_cast<unsigned char>(arg[1])));
    }
    args.push_back(argv[i]);
  }
  if (hasSettings) {
    const std::string path = settingsPath(settings);
    if (!path.empty() && !checkSettingsFile(path, endsWithNoCase(path, ".CFG"))) return kExitNoRun;
    if (path.empty() && !takeStdinSettings()) return kExitNoRun;
  }

  // The library's OpenMP runtime reads its wait policy when it is loaded.
  // Threads that spin while they wait take the processors from the threads
  // that work whenever other programs keep the machine busy (a run's setup
  // took five times as long with 8 spinning threads as with one thread), so
  // unless the user chose a policy, waiting threads sleep.  Before they do,
  // GCC's runtime lets them spin for a moment (some 0.1 ms): the
  // lines that step by themselves hand out their work in hundreds of short
  // rounds, and a thread woken from its sleep for every round cost them a
  // fifth of their time with 8 threads, while a moment's spin is far shorter
  // than the share of a processor the scheduler gives a busy program.
  if (std::getenv("OMP_WAIT_POLICY") == nullptr) {
    setenv("OMP_WAIT_POLICY", "passive", 0);
    setenv("GOMP_SPINCOUNT", kIdleSpinCount, 0);
  }
  setHeapPolicy();
  openRunDirNote();
  Library lib;
  if (!openLibrary(&lib)) return kExitNoRun;
  if (recordsPath != nullptr) {
    gRecordLog = std::fopen(recordsPath, "w");
    if (gRecordLog == nullptr) {
      std::fprintf(stderr, "tessaro: error: cannot write %s: %s\n", recordsPath,
                   std::strerror(errno));
      return kExitNoRun;
    }
  }

  const auto start = std::chrono::steady_clock::now();
  HostCallbackSet callbacks{onRecord, 0, onRecord, 1, onRecord, 2};
  void* ctx = lib.getCycle();
  Interrupts interrupts;
  startInterrupts(&interrupts, lib, ctx);
  args.push_back(nullptr);  // the library reads argc entries; the end mark is for safety
  StdoutCapture help;
  const bool capturing = helpMode != 0 && help.start();
  const int ran = lib.execCycle(ctx, static_cast<int>(args.size() - 1), args.data(), &callbacks);
  stopInterrupts(&interrupts);
  if (capturing && help.finish() == 0) {
    std::fprintf(stderr, "tessaro: %s\n", nothingToShow(helpMode).c_str());
  }

  // POF text on standard output is output like a file's: lost lines (a
  // full disk, a closed pipe) fail the run.
  errno = 0;
  int stdoutErr = 0;
  if (std::fflush(stdout) != 0) stdoutErr = errno != 0 ? errno : EIO;
  if (stdoutErr == 0 && std::ferror(stdout)) stdoutErr = EIO;
  if (gRecordLog != nullptr) std::fclose(gRecordLog);
  if (ran == 0) {
    std::fprintf(stderr, "tessaro: error: the library refused the run\n");
    return kExitNoRun;
  }
  int status = lib.getSignal(ctx);
  if (versionMode && status == 0) printVersion();
  if (stdoutErr != 0 && !kfyMode && gOutputFile.empty()) {
    printHostMessage(kMsgOutputNotWritten,
                     std::string("standard output: ") + std::strerror(stdoutErr));
    gOutputLost = true;
    if (status == 0) status = 1;
  }
  if (!quiet) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string output = kfyMode               ? std::string("kFY files (no records)")
                         : gOutputFile.empty() ? std::string("standard output")
                                               : gOutputFile;
    // Paths that never reached their file are not claimed.
    if (gOutputLost) output += " not written";
    const long long paths = gOutputLost ? 0 : gPathCount;
    const long long points = gOutputLost ? 0 : gPointCount;
    std::fprintf(stderr,
                 "tessaro: %s (status %d), output %s, %lld paths, %lld points, %lld records, "
                 "%.2f s\n",
                 statusText(status), status, output.c_str(), paths, points, gRecordCount, seconds);
  }
  return status;
}
