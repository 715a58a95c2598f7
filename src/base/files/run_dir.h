// The run's own temporary directory.
//
// Every file a run makes for itself (facetted surfaces, generated and
// projected boundaries, spill files of the line store) goes into one
// directory of its own, made new (mkdtemp, mode 0700, named
// "tessaro-run.XXXXXX") inside the job's temporary directory when the run
// first needs it, and removed with everything in it when the run ends.  The
// names inside are the run's alone: no other run shares them, and nothing
// planted there beforehand (a symbolic link) can be written through.
//
// A host that may end the process before the run has cleaned up (a second
// Ctrl-C, a run that does not stop in time) learns the directory through a
// descriptor it opens, typically a memfd, and names in the environment as
// kRunDirFdEnv ("TESSARO_RUN_DIR_FD=5"): while the directory exists the
// descriptor holds its absolute name from offset 0, terminated by a NUL;
// once it is removed, a NUL alone.  pread on it is async-signal-safe, so the
// host may read the name in any context and remove the directory before it
// exits.  A variable that names no open descriptor is ignored.
//
// Cycle thread only (not inside parallel regions).
#pragma once

#include <cstddef>

// Environment variable naming the host's descriptor (see above).
inline constexpr char kRunDirFdEnv[] = "TESSARO_RUN_DIR_FD";
// Name of a run directory before mkdtemp's six characters.
inline constexpr char kRunDirPrefix[] = "tessaro-run.";

// Message of a run directory that cannot be made: its value is the parent
// and the system's reason ("tmp: No such file or directory"; "." for the
// working directory).  The run fails.
inline constexpr int kMsgRunDirNotMade = 349;

// Starts a run whose directory is to be made in parent (null or "" for the
// working directory): a run directory left from an earlier run in the
// process is removed first (runDirRemove).
void runDirSetParent(const char* parent);

// As runDirSetParent, unless the run directory has been made already: then
// the run goes on in it, whatever parent it names now.  For the preparation
// of a job whose cycle made the run's first files before it (the converted
// geometry of a PCF job); every run ends with runDirRemove, so a directory
// found here is this run's.
void runDirSetParentUnlessMade(const char* parent);

// The run directory ("<parent>/tessaro-run.XXXXXX"), made on the first call
// after runDirSetParent or runDirRemove.  Null when it cannot be made
// (message kMsgRunDirNotMade, errno set; ENAMETOOLONG for a name beyond
// PATH_MAX); valid until runDirRemove.
const char* runDirPath();

// Joins the run directory (made if needed) and name into out of cap bytes.
// 0, or the errno value when the directory cannot be made or the name does
// not fit (ENAMETOOLONG; out is then "").
int runDirJoin(char* out, std::size_t cap, const char* name);

// Removes the run directory with everything in it (symbolic links are
// removed, never followed) and forgets it.  No effect when none was made.
void runDirRemove();
