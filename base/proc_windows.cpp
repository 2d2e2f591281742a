#include "proc.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <system_error>

#include "cmdline.h"
#include "oserror.h"
#include "paths.h"
#include "winsys_windows.h"
#include "text.h"

namespace vantrel {

namespace {

class ScopedHandle {
 public:
  ScopedHandle() = default;
  explicit ScopedHandle(HANDLE h) : h_(h) {}
  ~ScopedHandle() {
    if (valid()) CloseHandle(h_);
  }
  ScopedHandle(ScopedHandle&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  ScopedHandle& operator=(ScopedHandle&& o) noexcept {
    if (this != &o) {
      if (valid()) CloseHandle(h_);
      h_ = o.h_;
      o.h_ = nullptr;
    }
    return *this;
  }
  ScopedHandle(const ScopedHandle&) = delete;
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_ = nullptr;
};

// The child's start attributes: its standard handles and the explicit list
// of the handles it inherits, nothing else of the door's.
class StartAttributes {
 public:
  StartAttributes() {
    si_.StartupInfo.cb = sizeof(si_);
  }
  ~StartAttributes() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  StartAttributes(const StartAttributes&) = delete;
  StartAttributes& operator=(const StartAttributes&) = delete;

  // Over the socket: the socket is the one further inherited handle; the
  // standard handles are one inheritable handle on the null device, listed
  // too because the child gets them only by inheritance.
  Error inheritSocketAttr(HANDLE sock) {
    (void)SetHandleInformation(sock, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    nul_ = ScopedHandle(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0,
                                    nullptr));
    if (!nul_.valid()) return Error::wrap("open NUL", windowsError(GetLastError()));
    auto& s = si_.StartupInfo;
    s.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    s.wShowWindow = SW_HIDE;
    s.hStdInput = s.hStdOutput = s.hStdError = nul_.get();
    handles_ = {sock, nul_.get()};
    return {};
  }

  // On the console: the door's own standard handles, lent through
  // inheritable duplicates so that the door's handles keep their flags.
  void inheritLocalAttr() {
    auto& s = si_.StartupInfo;
    s.dwFlags = STARTF_USESTDHANDLES;
    HANDLE* slots[3] = {&s.hStdInput, &s.hStdOutput, &s.hStdError};
    const DWORD ids[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int i = 0; i < 3; ++i) {
      HANDLE own = GetStdHandle(ids[i]);
      HANDLE dup = nullptr;
      if (own != nullptr && own != INVALID_HANDLE_VALUE &&
          DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &dup, 0, TRUE,
                          DUPLICATE_SAME_ACCESS)) {
        dups_[i] = ScopedHandle(dup);
        handles_.push_back(dup);
        *slots[i] = dup;
      } else {
        *slots[i] = own;
      }
    }
  }

  // Builds the handle list; with nothing to inherit no handle is inherited.
  // The console's pseudo-handles of Windows 7 stay off the list and reach
  // the child by plain inheritance; when they are all it is lent, no list
  // is given and the child inherits what the door holds inheritable, which
  // on the console holds no caller's socket.
  Error finish() {
    plan_ = planInheritance(handles_);
    if (plan_.list.empty()) return {};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buf_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buf_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      return Error::wrap("attribute list", windowsError(GetLastError()));
    }
    list_ = list;
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, plan_.list.data(),
                                   plan_.list.size() * sizeof(HANDLE), nullptr, nullptr)) {
      return Error::wrap("handle list", windowsError(GetLastError()));
    }
    si_.lpAttributeList = list_;
    return {};
  }

  bool inherits() const { return plan_.inherit; }
  bool hasList() const { return list_ != nullptr; }
  STARTUPINFOEXW* info() { return &si_; }

 private:
  STARTUPINFOEXW si_{};
  ScopedHandle nul_;
  ScopedHandle dups_[3];
  std::vector<HANDLE> handles_;
  childInheritance plan_;  // the list must live as long as the attributes
  std::vector<char> buf_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// A relative path is taken against the door's working directory, where the
// launcher found it.
std::wstring absoluteWide(const std::string& p) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(fsPath(p), ec);
  return ec ? toWide(p) : abs.wstring();
}

// A job that ends the child when the door ends, whatever ends the door:
// closing the job's last handle (the door's, at its exit) kills what is in
// it. Empty when the system gives none.
ScopedHandle killOnCloseJob() {
  ScopedHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job.valid()) return {};
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) return {};
  return job;
}

Error waitChild(HANDLE process) {
  if (WaitForSingleObject(process, INFINITE) == WAIT_FAILED) {
    return Error::wrap("wait", windowsError(GetLastError()));
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) {
    return Error::wrap("exit code", windowsError(GetLastError()));
  }
  if (code == 0) return {};
  return Error::msg("exit status " + std::to_string(code));
}

// The door's environment block with the child's changes, as a block for
// CreateProcessW (CREATE_UNICODE_ENVIRONMENT): entries sorted by name
// ignoring case, each ended by a NUL, the block by one more.
std::wstring environmentBlock(const std::vector<std::string>& changes) {
  std::vector<std::string> own;
  if (LPWCH block = GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) own.push_back(fromWide(p));
    FreeEnvironmentStringsW(block);
  }
  std::vector<std::string> env = childEnvironment(own, changes, true);
  std::stable_sort(env.begin(), env.end(), [](const std::string& a, const std::string& b) {
    return lowerAscii(a.substr(0, a.find('=', 1))) < lowerAscii(b.substr(0, b.find('=', 1)));
  });
  std::wstring out;
  for (const std::string& e : env) {
    out += toWide(e);
    out += L'\0';
  }
  out += L'\0';
  return out;
}

}  // namespace

Error runChild(const childSpec& child) {
  const std::string context = "start " + child.program;
  StartAttributes attrs;
  if (child.socket) {
    HANDLE sock = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(*child.socket));
    if (Error err = attrs.inheritSocketAttr(sock); !err.ok()) return Error::wrap(context, err);
  } else {
    attrs.inheritLocalAttr();
  }
  if (Error err = attrs.finish(); !err.ok()) return Error::wrap(context, err);

  std::wstring app = absoluteWide(child.program);
  std::wstring line = toWide(buildCommandLine(child.program, child.args));
  std::wstring dir = child.workDir.empty() ? std::wstring() : absoluteWide(child.workDir);
  PROCESS_INFORMATION pi{};
  DWORD flags = attrs.hasList() ? EXTENDED_STARTUPINFO_PRESENT : 0;
  // The child starts suspended, so that it is in the job before it runs.
  ScopedHandle job = killOnCloseJob();
  if (job.valid()) flags |= CREATE_SUSPENDED;
  std::wstring env;
  if (!child.env.empty()) {
    env = environmentBlock(child.env);
    flags |= CREATE_UNICODE_ENVIRONMENT;
  }
  if (!CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, attrs.inherits(), flags,
                      env.empty() ? nullptr : env.data(), dir.empty() ? nullptr : dir.c_str(),
                      &attrs.info()->StartupInfo, &pi)) {
    return Error::wrap(context, windowsError(GetLastError()));
  }
  ScopedHandle process(pi.hProcess);
  ScopedHandle thread(pi.hThread);
  if (job.valid()) {
    // Windows 7 puts no process in a second job: a door that the BBS runs
    // in a job of its own (without breakaway) has its child refused here.
    // The child then runs outside a job of ours, as it did before jobs.
    (void)AssignProcessToJobObject(job.get(), process.get());
    if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
      Error err = windowsError(GetLastError());
      TerminateProcess(process.get(), 1);
      return Error::wrap(context, err);
    }
  }
  return waitChild(process.get());
}

std::string executablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return fromWide(std::wstring_view(buf.data(), n));
    if (buf.size() >= 32768) return {};
    buf.resize(buf.size() * 2);
  }
}

// Windows hands the program its command line as one text: it is split here
// by the system's own rules, so that arguments beyond the ANSI code page
// arrive intact.
std::vector<std::string> programArgs(int, char**) {
  int n = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &n);
  if (argv == nullptr) return {};
  std::vector<std::string> out;
  for (int i = 1; i < n; ++i) out.push_back(fromWide(argv[i]));
  LocalFree(argv);
  return out;
}

}  // namespace vantrel
