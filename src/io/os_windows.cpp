// SPDX-License-Identifier: MIT
// The file calls of io/os.h on Windows. Paths arrive in UTF-8 and go to the
// wide-character calls; every file is opened with all sharing modes, so that
// other programs read, write, rename and delete it as on POSIX systems, and
// the descriptor of the C library only carries the handle: every call here
// works on the handle itself.
#if defined(_WIN32)

// Node runs on Windows 10 and later; the renames below need its calls.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: io.h and fcntl.h take some of its types.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include "io/os.h"

#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

namespace tagforge::io::os {
namespace {

// The errno value of a Windows error code, as the C library's own mapping
// has it where it has one.
int ErrnoOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
    case ERROR_NO_MORE_FILES:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
    case ERROR_DELETE_PENDING:
      return EACCES;
    case ERROR_INVALID_HANDLE:
    case ERROR_INVALID_TARGET_HANDLE:
    case ERROR_DIRECT_ACCESS_HANDLE:
      return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NOT_ENOUGH_QUOTA:
      return ENOMEM;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_QUOTA_EXCEEDED:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
      return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK:
    case ERROR_INVALID_FUNCTION:
    case ERROR_INVALID_ACCESS:
    case ERROR_INVALID_DATA:
      return EINVAL;
    case ERROR_SEEK_ON_DEVICE:
      return ESPIPE;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_NOT_SUPPORTED:
      return EOPNOTSUPP;
    case ERROR_CALL_NOT_IMPLEMENTED:
      return ENOSYS;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
      return ENXIO;
    case ERROR_OPERATION_ABORTED:
      return ECANCELED;
    case ERROR_LOCK_FAILED:
    case ERROR_NOT_LOCKED:
      return ENOLCK;
    default:
      // The medium's faults (CRC, read and write faults, device errors) and
      // whatever else the system may say.
      return EIO;
  }
}

int Fail(DWORD code) {
  errno = ErrnoOf(code);
  return -1;
}

int FailLast() { return Fail(GetLastError()); }

// A UTF-8 string as UTF-16. Strings from JavaScript are always valid UTF-8;
// anything else names no file.
bool Wide(const std::string& text, std::wstring& out) {
  out.clear();
  if (text.empty()) return true;
  if (text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
  const int length = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<size_t>(n));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, out.data(), n) == n;
}

std::string Narrow(const wchar_t* text, int length) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
  return out;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// The class of FILE_RENAME_INFO with flags (Windows 10 1607), which the
// MinGW headers hide behind a version test that no _WIN32_WINNT passes.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// CreateFileW on a UTF-8 path; INVALID_HANDLE_VALUE and the error code in
// GetLastError on failure. Folders open too (backup semantics), so that a
// directory is told apart from a missing file.
HANDLE OpenHandle(const std::string& path, DWORD access, DWORD disposition, DWORD attributes) {
  std::wstring wide;
  if (!Wide(path, wide)) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(wide.c_str(), access, kShareAll, nullptr, disposition, attributes | FILE_FLAG_BACKUP_SEMANTICS,
                     nullptr);
}

bool IsFolder(const std::string& path) {
  std::wstring wide;
  if (!Wide(path, wide)) return false;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A descriptor of the C library for `handle`, which it then owns.
int Wrap(HANDLE handle, bool writable) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_NOINHERIT | (writable ? 0 : _O_RDONLY));
  if (fd < 0) {
    CloseHandle(handle);
    errno = EMFILE;
    return -1;
  }
  return fd;
}

// Opens `path` with `access`; a folder that the access refuses is EISDIR,
// as opening a directory for writing is on POSIX systems.
int OpenWrapped(const std::string& path, DWORD access, DWORD disposition, DWORD attributes) {
  HANDLE handle = OpenHandle(path, access, disposition, attributes);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_ACCESS_DENIED && IsFolder(path)) return errno = EISDIR, -1;
    return Fail(code);
  }
  return Wrap(handle, (access & GENERIC_WRITE) != 0);
}

// 100-nanosecond units since 1601 as nanoseconds since 1970, which fit in
// 64 bits until 2262 (those since 1601 do not).
int64_t Nanoseconds(int64_t ticks) {
  constexpr int64_t k1601To1970 = 116444736000000000;
  return (ticks - k1601To1970) * 100;
}

int64_t Ticks(const FILETIME& t) {
  return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

int Fill(HANDLE handle, FileStat& out) {
  out = FileStat();
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    out.kind = FileKind::kOther;
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return FailLast();
  out.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::kDirectory : FileKind::kRegular;
  out.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  out.device = info.dwVolumeSerialNumber;
  out.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  out.links = info.nNumberOfLinks;
  out.modified_ns = Nanoseconds(Ticks(info.ftLastWriteTime));
  FILE_BASIC_INFO basic;
  // The change time covers metadata too; a file system without it has the
  // modification time only.
  if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
    out.changed_ns = Nanoseconds(basic.ChangeTime.QuadPart);
  else
    out.changed_ns = out.modified_ns;
  return 0;
}

// One call moves at most this much, so that the count fits a DWORD.
constexpr DWORD kMaxTransfer = DWORD{1} << 30;

DWORD TransferSize(size_t size) { return size < kMaxTransfer ? static_cast<DWORD>(size) : kMaxTransfer; }

OVERLAPPED At(uint64_t offset) {
  OVERLAPPED overlapped{};
  overlapped.Offset = static_cast<DWORD>(offset);
  overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return overlapped;
}

// Reads and writes at an offset move the file position of a synchronous
// handle: it is put back, as pread and pwrite leave it.
template <typename Transfer>
int64_t AtOffset(int fd, uint64_t offset, Transfer transfer) {
  if (offset > MaxFileOffset()) return errno = EFBIG, -1;
  HANDLE handle = HandleOf(fd);
  LARGE_INTEGER zero{};
  LARGE_INTEGER position{};
  if (!SetFilePointerEx(handle, zero, &position, FILE_CURRENT)) return FailLast();
  OVERLAPPED overlapped = At(offset);
  DWORD done = 0;
  const BOOL ok = transfer(handle, &done, &overlapped);
  const DWORD code = ok ? ERROR_SUCCESS : GetLastError();
  SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
  if (ok || code == ERROR_HANDLE_EOF) return done;
  return Fail(code);
}

// The lock stands for the whole file on a byte that no file reaches, so
// that it keeps no reader or writer out of the data, even one that takes no
// lock at all, as a lock on the file's own bytes would on Windows.
constexpr uint64_t kLockOffset = (uint64_t{1} << 63) - 1;

}  // namespace

int StatOf(int fd, FileStat& out) { return Fill(HandleOf(fd), out); }

int StatOfPath(const std::string& path, FileStat& out) {
  HANDLE handle = OpenHandle(path, 0, OPEN_EXISTING, 0);
  if (handle == INVALID_HANDLE_VALUE) return FailLast();
  const int r = Fill(handle, out);
  const int error = errno;
  CloseHandle(handle);
  errno = error;
  return r;
}

int OpenExisting(const std::string& path, bool writable) {
  const int fd = OpenWrapped(path, GENERIC_READ | (writable ? GENERIC_WRITE : 0), OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (fd < 0) return -1;
  FileStat st;
  int error = 0;
  if (Fill(HandleOf(fd), st) != 0)
    error = errno;
  else if (st.kind == FileKind::kDirectory)
    error = EISDIR;
  else if (st.kind != FileKind::kRegular)
    error = ESPIPE;  // a pipe or a device: no tags there, as on POSIX systems
  if (error == 0) return fd;
  _close(fd);
  errno = error;
  return -1;
}

int OpenOrCreate(const std::string& path) {
  return OpenWrapped(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL);
}

int CreateNew(const std::string& path) {
  return OpenWrapped(path, GENERIC_READ | GENERIC_WRITE | DELETE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
}

int OpenFolder(const std::string& path) {
  HANDLE handle = OpenHandle(path, 0, OPEN_EXISTING, 0);
  if (handle == INVALID_HANDLE_VALUE) return FailLast();
  return Wrap(handle, false);
}

int Close(int fd) { return _close(fd); }

int64_t Read(int fd, std::span<uint8_t> out) {
  DWORD done = 0;
  if (ReadFile(HandleOf(fd), out.data(), TransferSize(out.size()), &done, nullptr)) return done;
  const DWORD code = GetLastError();
  if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return 0;
  return Fail(code);
}

int64_t Write(int fd, std::span<const uint8_t> bytes) {
  DWORD done = 0;
  if (WriteFile(HandleOf(fd), bytes.data(), TransferSize(bytes.size()), &done, nullptr)) return done;
  return FailLast();
}

int64_t PRead(int fd, std::span<uint8_t> out, uint64_t offset) {
  return AtOffset(fd, offset, [&](HANDLE handle, DWORD* done, OVERLAPPED* at) {
    return ReadFile(handle, out.data(), TransferSize(out.size()), done, at);
  });
}

int64_t PWrite(int fd, std::span<const uint8_t> bytes, uint64_t offset) {
  return AtOffset(fd, offset, [&](HANDLE handle, DWORD* done, OVERLAPPED* at) {
    return WriteFile(handle, bytes.data(), TransferSize(bytes.size()), done, at);
  });
}

int64_t Seek(int fd, int64_t offset, Whence whence) {
  const DWORD how = whence == Whence::kStart ? FILE_BEGIN : whence == Whence::kCurrent ? FILE_CURRENT : FILE_END;
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER position{};
  if (!SetFilePointerEx(HandleOf(fd), distance, &position, how)) return FailLast();
  return position.QuadPart;
}

uint64_t MaxFileOffset() { return static_cast<uint64_t>(std::numeric_limits<int64_t>::max()); }

int Truncate(int fd, uint64_t length) {
  if (length > MaxFileOffset()) return errno = EFBIG, -1;
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  if (!SetFileInformationByHandle(HandleOf(fd), FileEndOfFileInfo, &end, sizeof end)) return FailLast();
  return 0;
}

// Growing the file is the caller's fallback; NTFS allocates the blocks
// then, so a full disk fails before anything is written.
int Allocate(int, uint64_t, uint64_t) { return EOPNOTSUPP; }

int Sync(int fd) {
  if (!FlushFileBuffers(HandleOf(fd))) return FailLast();
  return 0;
}

int SyncData(int fd) { return Sync(fd); }

// The replacement is moved with MOVEFILE_WRITE_THROUGH, which returns only
// once the rename is on the device.
int SyncFolder(int) { return 0; }

int64_t CopyRange(int, uint64_t, int, uint64_t, size_t) {
  errno = ENOSYS;
  return -1;
}

int TryLockFile(int fd, bool exclusive) {
  OVERLAPPED at = At(kLockOffset);
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (LockFileEx(HandleOf(fd), flags, 0, 1, 0, &at)) return 1;
  const DWORD code = GetLastError();
  if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return 0;
  return Fail(code);
}

void UnlockFile(int fd) {
  OVERLAPPED at = At(kLockOffset);
  UnlockFileEx(HandleOf(fd), 0, 1, 0, &at);
}

// The attributes (hidden, archive, not indexed, ...) and the creation and
// access times; the modification time is the new file's own, as an in-place
// save leaves it. The security descriptor is the folder's inherited one, as
// for any file created there.
int CarryMetadata(int old_fd, int fd) {
  FILE_BASIC_INFO old_info;
  FILE_BASIC_INFO info;
  if (!GetFileInformationByHandleEx(HandleOf(old_fd), FileBasicInfo, &old_info, sizeof old_info) ||
      !GetFileInformationByHandleEx(HandleOf(fd), FileBasicInfo, &info, sizeof info))
    return FailLast();
  info.CreationTime = old_info.CreationTime;
  info.LastAccessTime = old_info.LastAccessTime;
  info.FileAttributes = old_info.FileAttributes == 0 ? FILE_ATTRIBUTE_NORMAL : old_info.FileAttributes;
  return SetFileInformationByHandle(HandleOf(fd), FileBasicInfo, &info, sizeof info) ? 1 : 0;
}

std::optional<std::string> RealPath(const std::string& path) {
  HANDLE handle = OpenHandle(path, 0, OPEN_EXISTING, 0);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
  if (n >= buffer.size()) {
    buffer.resize(n + 1);
    n = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
  }
  CloseHandle(handle);
  if (n == 0 || n >= buffer.size()) return std::nullopt;
  buffer.resize(n);
  // \\?\C:\folder\file as C:\folder\file, \\?\UNC\server\share as
  // \\server\share: the forms every other call takes.
  std::wstring_view view(buffer);
  if (view.starts_with(L"\\\\?\\UNC\\")) {
    std::wstring unc = L"\\\\" + std::wstring(view.substr(8));
    return Narrow(unc.data(), static_cast<int>(unc.size()));
  }
  if (view.starts_with(L"\\\\?\\")) view.remove_prefix(4);
  return Narrow(view.data(), static_cast<int>(view.size()));
}

std::optional<std::pair<std::string, std::string>> SplitPath(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return std::nullopt;
  return std::pair(path.substr(0, slash + 1), path.substr(slash + 1));
}

// 255 UTF-16 units; a UTF-8 name is never shorter in bytes than in units.
size_t MaxNameLength() { return 255; }

bool IsOutOfSpace(int errno_value) { return errno_value == ENOSPC; }

int RemoveFile(const std::string& path) {
  std::wstring wide;
  if (!Wide(path, wide)) return Fail(ERROR_INVALID_NAME);
  if (!DeleteFileW(wide.c_str())) return FailLast();
  return 0;
}

int RenameOver(int from_fd, const std::string& from, const std::string& to) {
  std::wstring wide_from;
  std::wstring wide_to;
  if (!Wide(from, wide_from) || !Wide(to, wide_to)) return Fail(ERROR_INVALID_NAME);
  HANDLE handle = HandleOf(from_fd);
  // The rename of POSIX systems: the name moves over the old file even
  // while other handles (ours among them) have it open, which a plain
  // rename refuses. Windows 10 has it on NTFS.
  const size_t name_bytes = wide_to.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(rename->FileName, wide_to.data(), name_bytes);
  if (SetFileInformationByHandle(handle, kFileRenameInfoEx, rename, static_cast<DWORD>(buffer.size()))) {
    // The rename is metadata of the file: flushed with it.
    FlushFileBuffers(handle);
    return 0;
  }
  // Elsewhere the plain rename, which succeeds when nothing else has the
  // old file open. (ReplaceFileW is not used: some of its failures leave
  // the old name naming nothing.)
  if (MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  return FailLast();
}

bool OtherThreadsStopFirstAtExit() { return true; }

bool OtherThreadsStopped() {
  // True from the moment ExitProcess has ended the other threads, before
  // the exit handlers of libraries run.
  using Query = BOOLEAN(WINAPI*)();
  static const Query query = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    FARPROC found = ntdll ? GetProcAddress(ntdll, "RtlDllShutdownInProgress") : nullptr;
    return reinterpret_cast<Query>(reinterpret_cast<void*>(found));
  }();
  return query != nullptr && query() != 0;
}

}  // namespace tagforge::io::os

#endif  // _WIN32
