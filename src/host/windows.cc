// The host layer on Windows: Win32 handles, and wide (UTF-16) file names
// made from the UTF-8 names the rest of the program uses at each call.
// Win32 error codes become errno values, so that the callers read them as
// they do on other systems.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host.h"

namespace host {

namespace {

// Other programs may read and write the image, and a commit may rename a
// new file over it while this run holds it open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The lock is one byte far past any data: a Windows lock also stops other
// programs' reads and writes of the bytes it covers.
constexpr DWORD kLockOffsetLow = 0xFFFFFFFE;
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

HANDLE as_handle(Handle file) { return reinterpret_cast<HANDLE>(file); }
Handle as_host_handle(HANDLE file) { return reinterpret_cast<Handle>(file); }

std::wstring wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(),
                                     static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                        &out[0], length);
  return out;
}

// The longest path Windows takes, in UTF-16 units, in its \\?\ form.
constexpr size_t kLongestPath = 32768;

// A path as the file calls take it. One too long for the usual limit
// (MAX_PATH, less the room a folder keeps for a short name) is made absolute
// in the \\?\ form, which has no limit; that form takes no / and no . or ..
// parts, so the full path name is made first. The manifest asks for long
// paths too, but Windows gives them only where a setting allows.
std::wstring wide_path(const std::string& path) {
  std::wstring name = wide(path);
  // \\?\ and \\.\ paths are taken as they are.
  bool verbatim = name.size() > 3 && name[0] == L'\\' && name[1] == L'\\' &&
                  (name[2] == L'?' || name[2] == L'.') && name[3] == L'\\';
  if (name.size() < MAX_PATH - 12 || verbatim) return name;
  DWORD length = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (length == 0) return name;
  std::wstring full(length, L'\0');
  length = ::GetFullPathNameW(name.c_str(), length, &full[0], nullptr);
  full.resize(length);
  if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::string narrow(const wchar_t* text, int length) {
  if (length == 0) return std::string();
  int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], bytes, nullptr, nullptr);
  return out;
}

std::string narrow(const std::wstring& text) {
  return narrow(text.data(), static_cast<int>(text.size()));
}

int errno_for(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
      return ENXIO;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    default:
      return EIO;
  }
}

// Sets errno from the last Win32 error; always returns false.
bool fail_with_last_error() {
  errno = errno_for(::GetLastError());
  return false;
}

Handle refuse(HANDLE file, int error) {
  ::CloseHandle(file);
  errno = error;
  return kNoHandle;
}

bool is_folder(const std::wstring& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Windows refuses to write a read-only file, and so does this program, even
// where the account could (wine run by root).
bool is_read_only(const std::wstring& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool is_link(const std::wstring& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

HANDLE open_path(const std::wstring& path, DWORD rights, DWORD disposition,
                 DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  return ::CreateFileW(path.c_str(), rights, kShareAll, nullptr, disposition, flags,
                       nullptr);
}

std::string folder_of(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) {
    // "C:name" lies in drive C's current folder.
    return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : ".";
  }
  if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

std::wstring in_folder(const std::string& folder, const std::wstring& name) {
  std::wstring path = wide_path(folder);
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/' &&
      path.back() != L':') {
    path += L'\\';
  }
  return path + name;
}

bool transfer_at(Handle file, void* data, DWORD length, uint64_t offset,
                 bool writing, DWORD* moved) {
  OVERLAPPED where = {};
  where.Offset = static_cast<DWORD>(offset);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return writing ? ::WriteFile(as_handle(file), data, length, moved, &where) != 0
                 : ::ReadFile(as_handle(file), data, length, moved, &where) != 0;
}

// The most one call moves: a long counts bytes, a DWORD bounds a call.
DWORD part_length(long remaining) {
  return static_cast<DWORD>(remaining < (1L << 30) ? remaining : (1L << 30));
}

// FileRenameInfoEx (Windows 10 1709 on), which these headers declare only
// for a newer target.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// The temporary file being written by replace_file, for the console handler.
wchar_t temporary_path[kLongestPath + 64];
volatile LONG temporary_named = 0;
volatile LONG stop_signal = 0;

void remove_temporary() {
  if (::InterlockedExchange(&temporary_named, 0) != 0) ::DeleteFileW(temporary_path);
}

// Ctrl-C and Ctrl-Break ask the run to stop, as SIGINT does; a second one
// ends it at once. Closing the console ends the process once the handler
// returns: the run gets a few seconds to reach its next safe point and end
// there. Logging off and shutting down are never seen here: Windows tells
// them only to a console program that loads no user32, and this one does
// (through shell32); they end it as they end any program with a window.
BOOL WINAPI on_console_event(DWORD event) {
  bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  if (!interrupt && event != CTRL_CLOSE_EVENT) return FALSE;
  int signal_number = interrupt ? SIGINT : SIGTERM;
  if (::InterlockedCompareExchange(&stop_signal, signal_number, 0) != 0) {
    remove_temporary();
    std::_Exit(128 + signal_number);
  }
  if (interrupt) return TRUE;
  ::Sleep(4000);
  remove_temporary();
  return FALSE;
}

bool write_whole(Handle file, const std::vector<uint8_t>& bytes) {
  return write_at(file, bytes.data(), static_cast<long>(bytes.size()), 0) ==
         static_cast<long>(bytes.size());
}

// A temporary file is NAME.~zed.PID.N: the mark tells it from a user's own
// file beside the image, so that only a run's leftovers are ever removed.
constexpr char kTemporaryMark[] = ".~zed.";
constexpr wchar_t kTemporaryMarkWide[] = L".~zed.";

HANDLE make_temporary(const std::string& path) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::wstring name = wide_path(path + kTemporaryMark + std::to_string(::GetCurrentProcessId()) +
                                  "." + std::to_string(::GetTickCount() + attempt));
    if (name.size() + 1 > sizeof temporary_path / sizeof temporary_path[0]) {
      errno = ENAMETOOLONG;
      return INVALID_HANDLE_VALUE;
    }
    std::wcscpy(temporary_path, name.c_str());
    ::InterlockedExchange(&temporary_named, 1);
    HANDLE file = open_path(name, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    if (file != INVALID_HANDLE_VALUE) return file;
    ::InterlockedExchange(&temporary_named, 0);
    if (::GetLastError() != ERROR_FILE_EXISTS) {
      fail_with_last_error();
      return INVALID_HANDLE_VALUE;
    }
  }
  errno = EEXIST;
  return INVALID_HANDLE_VALUE;
}

// Renames the open temporary file over path. Where the system can, the
// rename goes through a handle with POSIX semantics, which replaces a file
// that another handle (this run's own, holding the old image) has open;
// otherwise MoveFileExW replaces it, written through. The handle kept has
// no delete access, which would keep other programs from opening the file.
bool rename_over(HANDLE file, const std::string& path, bool replace = true,
                 RenameOver rename_step = nullptr) {
  if (rename_step != nullptr) return rename_step(narrow(std::wstring(temporary_path)), path);
  std::wstring target = wide_path(path);
  size_t size = sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t);
  std::vector<uint8_t> buffer(size, 0);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->Flags = (replace ? FILE_RENAME_FLAG_REPLACE_IF_EXISTS : 0) |
                  FILE_RENAME_FLAG_POSIX_SEMANTICS;
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, target.c_str(), target.size() * sizeof(wchar_t));
  HANDLE renaming = ::ReOpenFile(file, DELETE, kShareAll, 0);
  if (renaming != INVALID_HANDLE_VALUE) {
    bool renamed = ::SetFileInformationByHandle(renaming, kFileRenameInfoEx, rename,
                                                static_cast<DWORD>(size)) != 0;
    ::CloseHandle(renaming);
    if (renamed) return true;
  }
  return ::MoveFileExW(temporary_path, target.c_str(),
                       (replace ? MOVEFILE_REPLACE_EXISTING : 0) | MOVEFILE_WRITE_THROUGH) != 0 ||
         fail_with_last_error();
}

}  // namespace

Handle open_disk(const char* path, Access access, FileKind* kind, bool create) {
  std::wstring name = wide_path(path);
  if (is_folder(name)) {
    errno = EISDIR;
    return kNoHandle;
  }
  if (access == Access::kReadWrite && is_read_only(name)) {
    errno = EACCES;
    return kNoHandle;
  }
  DWORD rights = access == Access::kReadWrite ? GENERIC_READ | GENERIC_WRITE
                                              : GENERIC_READ;
  HANDLE file = open_path(name, rights, create ? OPEN_ALWAYS : OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) {
    fail_with_last_error();
    return kNoHandle;
  }
  // A device (NUL, CON, a serial port) or a pipe holds no disk.
  if (::GetFileType(file) != FILE_TYPE_DISK) return refuse(file, ENODEV);
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(file, &information)) return refuse(file, ENODEV);
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return refuse(file, EISDIR);
  }
  *kind = FileKind::kRegular;
  return as_host_handle(file);
}

Handle open_for_reading(const char* path, uint64_t* size) {
  std::wstring name = wide_path(path);
  if (is_folder(name)) {
    errno = ENODEV;
    return kNoHandle;
  }
  HANDLE file = open_path(name, GENERIC_READ, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) {
    fail_with_last_error();
    return kNoHandle;
  }
  LARGE_INTEGER length;
  if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileSizeEx(file, &length)) {
    return refuse(file, ENODEV);
  }
  *size = static_cast<uint64_t>(length.QuadPart);
  return as_host_handle(file);
}

Handle create_for_writing(const char* path, Handle refused) {
  std::wstring name = wide_path(path);
  // A link to an existing file is followed; one to nothing is refused.
  if (is_link(name)) {
    HANDLE target = open_path(name, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (target == INVALID_HANDLE_VALUE) {
      errno = ENOENT;
      return kNoHandle;
    }
    ::CloseHandle(target);
  }
  if (refused != kNoHandle && is_same_file(refused, path)) {
    errno = EBUSY;
    return kNoHandle;
  }
  if (is_read_only(name)) {
    errno = EACCES;
    return kNoHandle;
  }
  HANDLE file = open_path(name, GENERIC_WRITE, OPEN_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) {
    fail_with_last_error();
    return kNoHandle;
  }
  // A device such as NUL is written as it is; a file is truncated.
  if (::GetFileType(file) == FILE_TYPE_DISK && !::SetEndOfFile(file)) {
    fail_with_last_error();
    return refuse(file, errno);
  }
  return as_host_handle(file);
}

void close_file(Handle file) {
  if (file != kNoHandle) ::CloseHandle(as_handle(file));
}

// In binary mode: the bytes are the file's, untranslated.
std::FILE* stream_for(Handle file, const char* mode) {
  int flags = _O_BINARY | (mode[0] == 'r' ? _O_RDONLY : _O_WRONLY);
  int descriptor = ::_open_osfhandle(file, flags);
  if (descriptor < 0) {
    close_file(file);
    return nullptr;
  }
  std::FILE* stream = ::_fdopen(descriptor, mode);
  if (stream == nullptr) ::_close(descriptor);
  return stream;
}

long read_at(Handle file, void* data, long length, uint64_t offset) {
  long done = 0;
  while (done < length) {
    DWORD got = 0;
    if (!transfer_at(file, static_cast<uint8_t*>(data) + done,
                     part_length(length - done), offset + done, false, &got)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      fail_with_last_error();
      return -1;
    }
    if (got == 0) break;
    done += static_cast<long>(got);
  }
  return done;
}

long write_at(Handle file, const void* data, long length, uint64_t offset) {
  long done = 0;
  while (done < length) {
    DWORD put = 0;
    if (!transfer_at(file, const_cast<uint8_t*>(static_cast<const uint8_t*>(data)) + done,
                     part_length(length - done), offset + done, true, &put)) {
      fail_with_last_error();
      return -1;
    }
    if (put == 0) {
      errno = ENOSPC;
      return -1;
    }
    done += static_cast<long>(put);
  }
  return done;
}

bool read_all(Handle file, void* data, long length, long* got) {
  long done = 0;
  while (done < length) {
    DWORD part = 0;
    if (!::ReadFile(as_handle(file), static_cast<uint8_t*>(data) + done,
                    part_length(length - done), &part, nullptr)) {
      *got = done;
      if (::GetLastError() == ERROR_HANDLE_EOF || ::GetLastError() == ERROR_BROKEN_PIPE) {
        return true;
      }
      return fail_with_last_error();
    }
    if (part == 0) break;
    done += static_cast<long>(part);
  }
  *got = done;
  return true;
}

bool write_all(Handle file, const void* data, long length) {
  long done = 0;
  while (done < length) {
    DWORD put = 0;
    if (!::WriteFile(as_handle(file), static_cast<const uint8_t*>(data) + done,
                     part_length(length - done), &put, nullptr)) {
      return fail_with_last_error();
    }
    if (put == 0) return false;
    done += static_cast<long>(put);
  }
  return true;
}

bool file_size(Handle file, uint64_t* size) {
  LARGE_INTEGER length;
  if (!::GetFileSizeEx(as_handle(file), &length)) return fail_with_last_error();
  *size = static_cast<uint64_t>(length.QuadPart);
  return true;
}

bool sync_data(Handle file) {
  return ::FlushFileBuffers(as_handle(file)) != 0 || fail_with_last_error();
}

namespace {

// Windows has no inode numbers: a file is known by its volume's serial
// number and its ID on that volume, 128 bits where the volume has them
// (ReFS), else the 64-bit index every volume gives.
bool file_identity(HANDLE file, FILE_ID_INFO* identity) {
  if (::GetFileInformationByHandleEx(file, FileIdInfo, identity, sizeof *identity)) {
    return true;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(file, &information)) return false;
  *identity = FILE_ID_INFO{};
  identity->VolumeSerialNumber = information.dwVolumeSerialNumber;
  uint64_t index = (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  std::memcpy(identity->FileId.Identifier, &index, sizeof index);
  return true;
}

}  // namespace

bool is_same_file(Handle file, const char* path) {
  FILE_ID_INFO open_file, named;
  if (file == kNoHandle || !file_identity(as_handle(file), &open_file)) return false;
  HANDLE other = open_path(wide_path(path), 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (other == INVALID_HANDLE_VALUE) return false;
  bool known = file_identity(other, &named);
  ::CloseHandle(other);
  return known && open_file.VolumeSerialNumber == named.VolumeSerialNumber &&
         std::memcmp(open_file.FileId.Identifier, named.FileId.Identifier,
                     sizeof open_file.FileId.Identifier) == 0;
}

// A file whose deletion is pending (or that another run's commit replaced
// by a move) is reached by no later run.
bool still_named(Handle file, const std::string& path, std::string* reason) {
  FILE_STANDARD_INFO standard = {};
  if (::GetFileInformationByHandleEx(as_handle(file), FileStandardInfo, &standard,
                                     sizeof standard) &&
      (standard.DeletePending || standard.NumberOfLinks == 0)) {
    *reason = "deleted or replaced since it was opened through this path";
    return false;
  }
  if (!is_same_file(file, resolve_links(path).c_str())) {
    *reason = "its path leads to another file than the one it opened";
    return false;
  }
  return true;
}

Lock try_lock(Handle file, bool shared) {
  OVERLAPPED where = {};
  where.Offset = kLockOffsetLow;
  where.OffsetHigh = kLockOffsetHigh;
  DWORD kind = shared ? 0 : LOCKFILE_EXCLUSIVE_LOCK;
  if (::LockFileEx(as_handle(file), kind | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
    return Lock::kHeld;
  }
  DWORD error = ::GetLastError();
  bool busy = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ||
              error == ERROR_SHARING_VIOLATION;
  return busy ? Lock::kBusy : Lock::kNotGiven;
}

// Windows drops a trailing dot or space of a file name and reads a colon in
// it as a stream's name: the name's last part (behind its folder, or its
// drive as in C:NAME) is written in its escaped form, so that it is neither
// changed nor merged with another.
bool typed_file_name(const std::string& typed, std::string* host_name) {
  size_t start = typed.find_last_of("/\\");
  if (start != std::string::npos) {
    ++start;
  } else {
    bool drive = typed.size() >= 2 && typed[1] == ':' &&
                 ((typed[0] >= 'A' && typed[0] <= 'Z') || (typed[0] >= 'a' && typed[0] <= 'z'));
    start = drive ? 2 : 0;
  }
  std::string name = typed.substr(start);
  *host_name = typed.substr(0, start) + (name.empty() ? name : host_file_name(name));
  return !is_device_name(name);
}

// Only a path whose last part is a link needs resolving: a commit through a
// linked folder replaces the file inside it all the same.
std::string resolve_links(const std::string& path) {
  std::wstring name = wide_path(path);
  if (!is_link(name)) return path;
  HANDLE file = open_path(name, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (file == INVALID_HANDLE_VALUE) return path;
  std::wstring full(kLongestPath, L'\0');
  DWORD length = ::GetFinalPathNameByHandleW(file, &full[0], kLongestPath,
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  ::CloseHandle(file);
  if (length == 0 || length >= kLongestPath) return path;
  full.resize(length);
  // \\?\C:\... is C:\... for every call made here.
  if (full.compare(0, 4, L"\\\\?\\") == 0 && full.size() > 6 && full[5] == L':') {
    full.erase(0, 4);
  }
  return narrow(full);
}

bool folder_takes_new_files(const std::string& path) {
  std::wstring probe = in_folder(folder_of(path),
                                 L".zedcopy-probe-" + std::to_wstring(::GetCurrentProcessId()));
  HANDLE file = open_path(probe, GENERIC_WRITE, CREATE_NEW,
                          FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
  if (file == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(file);
  return true;
}

namespace {

// Where the system cannot rename over a file that is open (this run holds
// the old image, and other runs waiting for it hold it too), the old file
// is moved aside first, which a file every handle shares for deletion
// allows: to the temporary name with ".old" after it. A run stopped between
// the two moves leaves the old image there, which the next run moves back
// (remove_leftover_temporaries). A failed second move puts it back at once.
bool replace_by_moving_aside(const std::string& path) {
  std::wstring target = wide_path(path);
  std::wstring aside = std::wstring(temporary_path) + L".old";
  if (!::MoveFileExW(target.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) {
    return fail_with_last_error();
  }
  if (!::MoveFileExW(temporary_path, target.c_str(), MOVEFILE_WRITE_THROUGH)) {
    fail_with_last_error();
    int error = errno;
    ::MoveFileExW(aside.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
    errno = error;
    return false;
  }
  ::InterlockedExchange(&temporary_named, 0);
  // Gone once the last handle on it closes; else the next run removes it.
  ::DeleteFileW(aside.c_str());
  return true;
}

// True while the process with that ID runs.
bool process_alive(unsigned long id) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (process == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  bool alive = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  ::CloseHandle(process);
  return alive;
}

// The run's ID in a leftover's name, NAME.~zed.PID.N or NAME.~zed.PID.N.old;
// 0 when the name is no leftover of path's. *aside says it is an old image.
unsigned long leftover_of(const std::wstring& name, const std::wstring& base, bool* aside) {
  const std::wstring mark = kTemporaryMarkWide;
  if (name.size() <= base.size() + mark.size() || name.compare(0, base.size(), base) != 0 ||
      name.compare(base.size(), mark.size(), mark) != 0) {
    return 0;
  }
  std::wstring rest = name.substr(base.size() + mark.size());
  *aside = rest.size() > 4 && rest.compare(rest.size() - 4, 4, L".old") == 0;
  if (*aside) rest.resize(rest.size() - 4);
  size_t dot = rest.find(L'.');
  if (dot == 0 || dot == std::wstring::npos || dot + 1 == rest.size()) return 0;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (i != dot && (rest[i] < L'0' || rest[i] > L'9')) return 0;
  }
  // Windows gives process IDs in steps of 4: a name with another is a
  // user's own file of the same form.
  unsigned long id = std::wcstoul(rest.c_str(), nullptr, 10);
  return id % 4 != 0 || id == ::GetCurrentProcessId() ? 0 : id;
}

}  // namespace

// Windows keeps no permission bits beyond the read-only attribute, and a
// read-only file is never replaced (it holds a write-protected disk). The
// commit is never written in place: a run stopped part way would leave the
// new bytes before the old file's tail.
bool replace_file(const std::string& path, const std::vector<uint8_t>& bytes, int,
                  Handle* replaced, const Tail* tail, RenameOver rename) {
  HANDLE file = make_temporary(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  Handle handle = as_host_handle(file);
  bool written = try_lock(handle) != Lock::kBusy && write_whole(handle, bytes) &&
                 (tail == nullptr ||
                  copy_bytes(tail->file, tail->offset, tail->length, handle, bytes.size())) &&
                 sync_data(handle);
  // Where there was no file, one that another run made meanwhile is kept.
  bool had_file = *replaced != kNoHandle;
  bool renamed = written && rename_over(file, path, had_file, rename);
  int error = errno;
  if (written && !renamed && had_file && (error == EACCES || error == EBUSY)) {
    renamed = replace_by_moving_aside(path);
    error = errno;
  }
  if (renamed) {
    ::InterlockedExchange(&temporary_named, 0);
    *replaced = handle;
    return true;
  }
  ::CloseHandle(file);
  remove_temporary();
  errno = error;
  return false;
}

// A file's owner and its links are the system's own business here: a
// replaced file gets the folder's permissions, as a saved document does.
bool may_replace(Handle, std::string*) { return true; }

std::string temporary_left_behind() { return std::string(); }

// A leftover is NAME.~zed.PID.N (a temporary file) or NAME.~zed.PID.N.old
// (the old image moved aside) of a run that is gone. An old image is moved back
// where NAME is missing, and removed where the new one took its place.
int remove_leftover_temporaries(const std::string& path, std::string* failure) {
  std::string folder = folder_of(path);
  size_t slash = path.find_last_of("/\\");
  size_t start = slash != std::string::npos ? slash + 1 : folder.size() == 2 ? 2 : 0;
  std::wstring base = wide(path.substr(start));
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(in_folder(folder, base + L".*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int removed = 0;
  std::wstring target = wide_path(path);
  do {
    bool aside = false;
    unsigned long id = leftover_of(found.cFileName, base, &aside);
    if (id == 0 || process_alive(id)) continue;
    std::wstring leftover = in_folder(folder, found.cFileName);
    bool missing = ::GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES;
    bool done = aside && missing
                    ? ::MoveFileExW(leftover.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)
                    : ::DeleteFileW(leftover.c_str());
    if (done) {
      ++removed;
    } else if (::GetLastError() != ERROR_FILE_NOT_FOUND) {
      fail_with_last_error();
      *failure = narrow(leftover) + ": " + error_text(errno);
    }
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return removed;
}

bool write_new_file(const std::string& path, const std::string& bytes, bool replace) {
  HANDLE file = make_temporary(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  Handle handle = as_host_handle(file);
  bool written = write_all(handle, bytes.data(), static_cast<long>(bytes.size())) &&
                 sync_data(handle);
  int error = errno;
  ::CloseHandle(file);
  // Without MOVEFILE_REPLACE_EXISTING the move fails on an existing name.
  DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (written && ::MoveFileExW(temporary_path, wide_path(path).c_str(), flags)) {
    ::InterlockedExchange(&temporary_named, 0);
    return true;
  }
  if (written) {
    fail_with_last_error();
    error = errno;
  }
  remove_temporary();
  errno = error;
  return false;
}

// Each file is made durable and named in turn.
std::vector<int> write_new_files(const std::vector<NewFile>& files) {
  std::vector<int> errors;
  for (const NewFile& file : files) {
    errors.push_back(write_new_file(file.path, file.bytes, file.replace) ? 0 : errno);
  }
  return errors;
}

bool path_exists(const std::string& path, bool follow_links, bool* folder) {
  std::wstring name = wide_path(path);
  DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return fail_with_last_error();
  if (follow_links && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    HANDLE target = open_path(name, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (target == INVALID_HANDLE_VALUE) return fail_with_last_error();
    BY_HANDLE_FILE_INFORMATION information;
    bool known = ::GetFileInformationByHandle(target, &information) != 0;
    ::CloseHandle(target);
    if (!known) return fail_with_last_error();
    attributes = information.dwFileAttributes;
  }
  if (folder != nullptr) *folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return true;
}

bool make_folder(const std::string& path) {
  return ::CreateDirectoryW(wide_path(path).c_str(), nullptr) != 0 || fail_with_last_error();
}

bool is_replaceable_file(const std::string& path) {
  DWORD attributes = ::GetFileAttributesW(wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool is_terminal(std::FILE* stream) { return ::_isatty(::_fileno(stream)) != 0; }

bool is_reserved_in_file_name(unsigned char byte) {
  return byte != 0 && std::strchr("\\:*?\"<>|", byte) != nullptr;
}

int terminal_columns() {
  CONSOLE_SCREEN_BUFFER_INFO information;
  if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &information)) {
    return information.srWindow.Right - information.srWindow.Left + 1;
  }
  return 80;
}

int permission_bits(Handle) { return 0666; }

std::string error_text(int error) { return std::strerror(error); }

bool is_no_medium(int error) { return error == ENXIO || error == ENODEV; }

std::vector<std::string> arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide_arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide_arguments == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    out.push_back(narrow(wide_arguments[i], static_cast<int>(std::wcslen(wide_arguments[i]))));
  }
  ::LocalFree(wide_arguments);
  return out;
}

std::string environment_variable(const char* name) {
  std::wstring variable = wide(name);
  DWORD length = ::GetEnvironmentVariableW(variable.c_str(), nullptr, 0);
  if (length == 0) return std::string();
  std::wstring value(length, L'\0');
  length = ::GetEnvironmentVariableW(variable.c_str(), &value[0], length);
  value.resize(length);
  return narrow(value);
}

// A PC's floppy drive cannot read ten-sector disks: drive 0 is always an
// image named by ZEDCOPY_DRIVE0.
std::string default_drive0() { return std::string(); }

void pause_briefly() { ::Sleep(100); }

namespace {

UINT console_output_code_page = 0;

void restore_console_output_code_page() { ::SetConsoleOutputCP(console_output_code_page); }

}  // namespace

// Output is byte for byte the same as on other systems: no CR before LF.
// A console shows the colours once it is asked to read escape sequences,
// and the UTF-8 names once its output code page is UTF-8; the console's own
// code page is given back at the end, since the console outlives the run.
void protect_standard_descriptors(bool closed_output_fails) {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (::_get_osfhandle(descriptor) < 0) {
      bool read_only = descriptor == 0 || (descriptor == 1 && closed_output_fails);
      int null_device = ::_open("NUL", read_only ? _O_RDONLY : _O_WRONLY);
      if (null_device >= 0 && null_device != descriptor) {
        ::_dup2(null_device, descriptor);
        ::_close(null_device);
      }
    }
    ::_setmode(descriptor, _O_BINARY);
  }
  HANDLE console = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (console != INVALID_HANDLE_VALUE && ::GetConsoleMode(console, &mode)) {
    ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
  console_output_code_page = ::GetConsoleOutputCP();
  if (console_output_code_page != 0 && console_output_code_page != CP_UTF8 &&
      ::SetConsoleOutputCP(CP_UTF8)) {
    std::atexit(restore_console_output_code_page);
  }
}

void catch_stop_signals() { ::SetConsoleCtrlHandler(on_console_event, TRUE); }

int stop_requested() { return static_cast<int>(stop_signal); }

// A pipe with no reader fails the write here; there is no signal to catch.
void catch_broken_pipe() {}

bool output_pipe_broken() { return false; }

void end_by_broken_pipe() { std::_Exit(1); }

}  // namespace host
