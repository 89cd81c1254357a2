// The host's files: the one place that knows how the system below opens,
// reads, writes, syncs, locks and replaces them. The drive and the filing
// operations both work through it; another system gets another file behind
// the same declarations.
//
// Failures keep the host's error number (errno) for the caller to report;
// a system whose own error codes differ turns them into errno values here.
// Paths are UTF-8 throughout; a system that names files otherwise converts
// them at each call.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace host {

// An open host file, or -1: a file descriptor, or on Windows a HANDLE
// (whose invalid value is -1 too).
#ifdef _WIN32
using Handle = std::intptr_t;
#else
using Handle = int;
#endif
constexpr Handle kNoHandle = -1;

enum class Access { kRead, kReadWrite };

enum class FileKind { kRegular, kBlockDevice };

// Opens a file or device that may hold a disk. Opened without blocking, so
// that a FIFO cannot hang the run; anything but a regular file or a block
// device is refused (ENODEV). A block device is then opened again blocking,
// so that its driver reports a missing disk (ENXIO) or write protection
// (EROFS). create makes a regular file that does not exist.
Handle open_disk(const char* path, Access access, FileKind* kind,
                 bool create = false);

// Opens a regular file for reading, without blocking on a FIFO; anything
// else is refused. *size is its size when opened.
Handle open_for_reading(const char* path, uint64_t* size);

// Creates or truncates a file for writing, without blocking on a FIFO that
// no process reads. A dangling symbolic link is refused (nothing is created
// where it points), and so is the file `refused` names when it is one.
Handle create_for_writing(const char* path, Handle refused = kNoHandle);

void close_file(Handle file);

// A stdio stream over an open file, which then belongs to the stream; null
// (and the file closed) when it cannot be made.
std::FILE* stream_for(Handle file, const char* mode);

// Whole transfers at an offset, retried after an interruption: the bytes
// moved, short only at the end of the file; -1 on an error.
long read_at(Handle file, void* data, long length, uint64_t offset);
long write_at(Handle file, const void* data, long length, uint64_t offset);
// Whole transfers at the current position; false on an error or a short one.
bool read_all(Handle file, void* data, long length, long* got);
bool write_all(Handle file, const void* data, long length);

bool file_size(Handle file, uint64_t* size);
// Makes the file's data durable.
bool sync_data(Handle file);

// True when path names the very file or device that `file` has open.
bool is_same_file(Handle file, const char* path);

// True when a write to the open file reaches the file that path names, once
// its links are followed: it has not been deleted (or replaced, by another
// run's commit, and so unlinked) and the path leads to it, as a commit's
// rename needs. A path through /proc/self/fd or a file bind-mounted in place
// may lead to a deleted file, which no later run sees. Otherwise false, with
// *reason saying why.
bool still_named(Handle file, const std::string& path, std::string* reason);

// Takes the exclusive lock on the open file (a shared one when `shared`,
// where the host has them; else exclusive): kBusy while another holds it,
// kNotGiven where the file system gives no lock, so that nothing keeps
// another run out (its caller then writes nothing to the file).
//
// On POSIX the lock is a byte-range lock over the whole file, the open file
// description's own (F_OFD_SETLK) where the kernel has them, else the
// process's (F_SETLK), and a flock() as well: so it excludes runs on this
// system, earlier ones too (which took flock alone), runs on other machines
// through NFS, and a Windows run through a Samba share (which maps Windows
// locks to byte-range locks). A file system that gives only one of the two
// is held by that one. On Windows it is LockFileEx on one byte far past any
// data, which other Windows runs, local or through a share, meet.
enum class Lock { kHeld, kBusy, kNotGiven };
Lock try_lock(Handle file, bool shared = false);

// The host file name a Sam file is written under, the same on every system
// and one that no system swallows or changes: bytes some system's names
// cannot hold (NUL, control bytes, DEL, / \ : * ? " < > |), bytes that are
// not well-formed UTF-8, a leading . or -, a trailing dot or space, and the
// first byte of a Windows device name are written as %XX, and so is %
// itself, so that the form can be read back. An empty name is %20.
std::string host_file_name(const std::string& sam_name);

// True when Windows takes the name for a device: CON, PRN, AUX, NUL, CONIN$,
// CONOUT$, COM0-9 and LPT0-9 (and COM or LPT with a superscript 1, 2 or 3),
// in any case, with or without an extension.
bool is_device_name(const std::string& name);

// The host file under which a name typed for zedcopy's read mode is written:
// the name as typed where the system keeps every name as it is given;
// where it would not (Windows), its folder as typed and its last part in
// host_file_name's form. False for a name the system would take for a
// device.
bool typed_file_name(const std::string& typed, std::string* host_name);

// Reads a whole regular file into memory, a piece at a time, as long as it
// is when read; false with errno on a failure, EFBIG once it runs past
// `most` bytes (however large it said it was before).
bool read_whole_file(Handle file, std::vector<uint8_t>* bytes, uint64_t most = UINT64_MAX);

// Copies length bytes from offset `from` of one open file to offset `to` of
// another, a piece at a time, never the whole through memory.
bool copy_bytes(Handle source, uint64_t from, uint64_t length, Handle target,
                uint64_t to);

// The file a path names once its symbolic links are followed; for a link
// to nothing, the path it leads to, so that creating the file there keeps
// the link; the path itself when it does not exist yet.
std::string resolve_links(const std::string& path);

// True when a new file can be made in the folder that holds path.
bool folder_takes_new_files(const std::string& path);

// Replaces the file at path (already resolved: not a link) with `bytes`, all
// or nothing: written under a temporary name beside it, made durable,
// renamed over it, and the folder made durable. The new file gets `mode`'s
// permission bits and is locked before its name appears, so that no other
// run can take it in between. *replaced comes in as the handle open on the
// old file and is left open on the new one once path names it; when it
// changes, the caller closes the old handle (a failed sync of the folder
// after the rename fails the call, *replaced changed all the same). With
// kNoHandle for none, the new file takes path only where nothing is there:
// one that another run made meanwhile is kept, and the call fails with
// EEXIST. A mode below 0 asks for a new file's usual bits. A temporary file
// never outlives the run, even when a signal ends it.
//
// Windows renames over a file that is open (this run holds the old image)
// only on a file system with POSIX rename semantics; elsewhere the old file
// is moved aside under a temporary name and the new one moved in, never
// written in place (a run stopped between the two moves leaves the old
// image for the next run to move back).
//
// The new file keeps the old one's owner and group, its extended attributes
// and its ACL; where the run may not give it them, nothing is replaced and
// the call fails (EPERM for the owner). `tail`,
// when given, is copied after `bytes` from its file, a piece at a time.
struct Tail {
  Handle file = kNoHandle;
  uint64_t offset = 0;
  uint64_t length = 0;
};
//
// `rename`, when given, takes the place of the system's rename of the new
// file (under its temporary name) over path: a test's, to make it fail
// (EACCES, as Windows without POSIX semantics fails over an open file) or
// succeed, and so run the path each system takes.
using RenameOver = bool (*)(const std::string& temporary, const std::string& path);
bool replace_file(const std::string& path, const std::vector<uint8_t>& bytes,
                  int mode, Handle* replaced, const Tail* tail = nullptr,
                  RenameOver rename = nullptr);

// True when replacing the open file by a new one under its name keeps
// everything the user had: it has no other hard link, this run may give a
// new file its owner and group, and its extended attributes (trusted.*
// only root sets). Otherwise false, with *reason saying why
// ("with 2 hard links, which the new file a commit writes would split").
bool may_replace(Handle file, std::string* reason);

// The temporary file that a failed replace_file or write_new_file could not
// remove, or empty: said to the user, since it would outlive the run.
std::string temporary_left_behind();

// Removes the temporary files beside path that runs now gone left behind
// (a run killed between writing and renaming one), and on Windows moves an
// old image a run left aside back where path names nothing. Called with
// path's lock held, or where path names nothing. Returns how many were
// removed or moved back; *failure names one that could not be and why.
int remove_leftover_temporaries(const std::string& path, std::string* failure);
// Writes a new file at path, all or nothing: under a temporary name beside
// it, made durable, and only then given path's name, with a new file's
// usual permission bits. An existing file at path is replaced only when
// `replace` is set; otherwise it is kept and the call fails with EEXIST.
// No temporary file is left behind.
bool write_new_file(const std::string& path, const std::string& bytes, bool replace);

// Writes new files as write_new_file does, all or nothing each, but made
// durable together: each is written with no name, then one sync makes them
// all durable (on Linux a sync of the file system that holds them; elsewhere
// one a file), each is given its name, and each folder is made durable
// once. For each file, 0 or the error number of its failure.
struct NewFile {
  std::string path;
  std::string bytes;
  bool replace = false;
};
std::vector<int> write_new_files(const std::vector<NewFile>& files);

// True when something is at path, a dangling symbolic link too unless
// follow_links; *folder (when given) says whether it is a folder. False
// with errno when nothing is there or it cannot be told.
bool path_exists(const std::string& path, bool follow_links, bool* folder = nullptr);

// True for a character that separates the folders of a host path.
inline bool is_path_separator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

// Makes one folder (its parent must exist); false with errno when it
// cannot.
bool make_folder(const std::string& path);

// True when what is at path is a regular file or a symbolic link: a name
// that a new file may take over (a link is replaced, not what it points
// at). A device, a pipe, a socket or a folder is not.
bool is_replaceable_file(const std::string& path);

// True when the stream is a terminal (a console on Windows).
bool is_terminal(std::FILE* stream);

// True when the system reserves the byte in a file name, beyond the
// control bytes and '/' that no system takes (Windows: \ : * ? " < > |).
bool is_reserved_in_file_name(unsigned char byte);
// The width of the terminal on standard output, in columns; 80 when it
// cannot be told.
int terminal_columns();

// The permission bits of an open file (0666 when they cannot be told).
int permission_bits(Handle file);

// Says what an error number means, as the host says it.
std::string error_text(int error);

// True when the error number says that a drive holds no disk.
bool is_no_medium(int error);

// The program's arguments in UTF-8 (on Windows taken from the wide command
// line, whatever the code page).
std::vector<std::string> arguments(int argc, char** argv);

// An environment variable's value in UTF-8; empty when it is unset.
std::string environment_variable(const char* name);

// The first floppy drive, drive 0 when ZEDCOPY_DRIVE0 is unset; empty where
// the system has none that could hold a Sam disk.
std::string default_drive0();

// Sleeps a tenth of a second (a wait for a lock).
void pause_briefly();

// Opens descriptors 0, 1 and 2 on the null device where they are closed, so
// that no file opened later can take their place, and puts the standard
// streams in binary mode where the system would translate line ends. With
// `closed_output_fails`, a closed descriptor 1 is opened for reading only,
// so that every write to it fails (EBADF) as a closed one would.
void protect_standard_descriptors(bool closed_output_fails = false);

// Signals that ask the run to stop (interrupt, terminate, hangup): from the
// call on, the first one sets the stop request, which the run answers at its
// next safe point; a second one ends the process at once with 128 + the
// signal, after removing a temporary file being written.
void catch_stop_signals();
// The signal that asked the run to stop, or 0.
int stop_requested();

// Where a write to a pipe with no reader would end the process at once
// (SIGPIPE in its default action), it fails instead (EPIPE), so that the run
// can first make the disk hold what it has done; end_by_broken_pipe then
// ends it as the signal would have. Where SIGPIPE is ignored, or there is
// no such signal, nothing changes.
void catch_broken_pipe();
bool output_pipe_broken();
[[noreturn]] void end_by_broken_pipe();

}  // namespace host
