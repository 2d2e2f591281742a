#!/usr/bin/env python3
"""Tests the release archives from their own bytes, not from the build tree.

  dist_test.py [DIST]        (default: dist, as scripts/dist.sh leaves it)

DIST_TEST_ONLY="linux-armhf win64" runs the programs of those platforms
only; every archive's contents are still checked.

- every archive: its members, their modes and line ends, FILE_ID.DIZ, and
  SHA256SUMS;
- Linux: the programs are static for the right machine; each archive is
  unpacked into an otherwise empty directory and run there under chroot
  (nothing but the archive, /dev/null, a minimal /etc/hosts and the node's
  DOOR32.SYS and list): the help texts, and a caller on an inherited
  loopback socket who sees the list, calls a board on loopback through the
  companion (named "localhost", looked up in the chroot's /etc/hosts), gets
  back to the list and leaves with Esc. The ARM archives run the same way
  under qemu-user through the kernel's binfmt_misc handler, which the test
  registers (scripts/binfmt.sh, as root) when it is missing: the door
  starts the companion itself, so only the kernel can hand it to qemu;
- Windows: both programs import only system DLLs and carry the version
  resource; the 64-bit ones run under Wine (help texts, the door's list on
  redirected output). No 32-bit program can run on this machine.

Needs root (chroot, mknod, binfmt_misc). Exits 1 when any check fails.
"""

import hashlib
import os
import re
import socket
import stat
import struct
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
import zipfile

LIMIT = 60  # seconds for any one wait: generous, qemu on a busy machine never hits it
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The help texts, on standard error.
DOOR_HELP_START = b"VANTREL \xe2\x80\x94 Korvane affiliate telnet menu\n\nUsage:\n"
COMPANION_HELP_START = b"TELNETDOOR - connects a door caller to another BBS\n"
GOODBYE = b"Returning to the BBS..."
BOARD_BYTES = b"\x1b[1;32mWelcome to the loopback board\xff\xfa\x18\x01\xff\xf0\r\n"
# What Windows itself provides: an import of anything else (a MinGW runtime
# DLL) would stop the program on a machine without it.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "ws2_32.dll", "shell32.dll", "user32.dll",
               "advapi32.dll", "ntdll.dll"}
# ELF machine and class of each Linux platform.
ELF = {"linux-x86_64": (62, 2), "linux-aarch64": (183, 2), "linux-armhf": (40, 1)}

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        m = re.search(r"^project\(vantrel VERSION ([0-9.]+) ", f.read(), re.M)
    return m.group(1)


# --- the archives' members -------------------------------------------------

TEXTS = ["FILE_ID.DIZ", "LICENSE.TXT", "SYSOP.TXT"]


def members(path):
    """{name: (mode, bytes)} of a tar.gz (inside its one folder) or a zip."""
    out = {}
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as z:
            for info in z.infolist():
                out[info.filename] = (info.external_attr >> 16, z.read(info))
        return out, None
    with tarfile.open(path) as t:
        folders = [m for m in t.getmembers() if m.isdir()]
        for m in t.getmembers():
            if m.isfile():
                out[m.name] = (m.mode, t.extractfile(m).read())
        owners = {(m.uid, m.gid, m.uname, m.gname) for m in t.getmembers()}
        times = {m.mtime for m in t.getmembers()}
    return out, (folders, owners, times)


def check_archive(dist, version, platform):
    windows = platform.startswith("win")
    name = f"vantrel-{version}-{platform}"
    path = os.path.join(dist, name + (".zip" if windows else ".tar.gz"))
    if not check(os.path.isfile(path), f"{platform}: {os.path.basename(path)} is there"):
        return None
    files, tar = members(path)
    exe = ".exe" if windows else ""
    prefix = "" if windows else name + "/"
    want = sorted(prefix + f for f in [f"vantrel{exe}", f"telnetdoor{exe}", "affiliates.csv"] + TEXTS)
    check(sorted(files) == want, f"{platform}: members {sorted(files)}")
    if tar:
        folders, owners, times = tar
        check([f.name for f in folders] == [name], f"{platform}: one folder, {name}/")
        check(owners == {(0, 0, "", "")}, f"{platform}: owned by 0:0 with no names")
        check(len(times) == 1, f"{platform}: one time for every member")
    wrong = []
    for f, (mode, data) in files.items():
        base = f[len(prefix):]
        program = base in (f"vantrel{exe}", f"telnetdoor{exe}")
        if stat.S_IMODE(mode) != (0o755 if program else 0o644):
            wrong.append(f"{base} has mode {oct(mode)}")
        if base in TEXTS:
            lines = data.split(b"\n")[:-1]
            crlf = all(line.endswith(b"\r") for line in lines)
            lf = not any(line.endswith(b"\r") for line in lines)
            if not data.endswith(b"\n") or not (crlf if windows else lf):
                wrong.append(f"{base} lacks {'CR LF' if windows else 'LF'} line ends")
            if not all(0x20 <= b < 0x7F or b in b"\r\n" for b in data):
                wrong.append(f"{base} is not plain ASCII")
            if b"@VERSION@" in data:
                wrong.append(f"{base} lacks its version")
    check(not wrong, f"{platform}: modes, line ends, plain ASCII texts with the version {wrong}")
    diz = files.get(prefix + "FILE_ID.DIZ", (0, b""))[1].decode("ascii", "replace").splitlines()
    check(0 < len(diz) <= 10 and all(len(line) <= 45 for line in diz),
          f"{platform}: FILE_ID.DIZ within 10 lines of 45 characters")
    check(version in diz[0] if diz else False, f"{platform}: FILE_ID.DIZ names version {version}")
    return path, files, prefix


def check_sums(dist, archives):
    try:
        with open(os.path.join(dist, "SHA256SUMS")) as f:
            listed = dict(reversed(line.split(None, 1)) for line in f.read().splitlines())
    except OSError as e:
        check(False, f"SHA256SUMS: {e}")
        return
    listed = {k.strip().lstrip("*"): v for k, v in listed.items()}
    actual = {}
    for path in archives:
        with open(path, "rb") as f:
            actual[os.path.basename(path)] = hashlib.sha256(f.read()).hexdigest()
    check(listed == actual, "SHA256SUMS lists every archive with its sum")


# --- Linux -----------------------------------------------------------------

def elf_is_static(data, machine, elf_class):
    """True for an ELF of the machine and class with no program interpreter
    and no dynamic section: the kernel runs it with nothing around it."""
    if data[:4] != b"\x7fELF" or data[4] != elf_class or data[5] != 1:
        return False
    if elf_class == 2:
        e_machine, = struct.unpack_from("<H", data, 18)
        phoff, = struct.unpack_from("<Q", data, 32)
        phentsize, phnum = struct.unpack_from("<HH", data, 54)
    else:
        e_machine, = struct.unpack_from("<H", data, 18)
        phoff, = struct.unpack_from("<I", data, 28)
        phentsize, phnum = struct.unpack_from("<HH", data, 42)
    types = [struct.unpack_from("<I", data, phoff + i * phentsize)[0] for i in range(phnum)]
    return e_machine == machine and 3 not in types and 2 not in types  # PT_INTERP, PT_DYNAMIC


def ensure_binfmt(platform):
    """The kernel's handler for the platform's programs (scripts/binfmt.sh
    registers it where it is missing)."""
    r = subprocess.run(["bash", os.path.join(SOURCE, "scripts", "binfmt.sh")],
                       capture_output=True, text=True, check=False)
    return check(r.returncode == 0, f"{platform}: binfmt_misc runs ARM programs through qemu {r.stderr!r}")


def unpack_root(path, folder):
    """An otherwise empty root with the archive, /dev/null and /etc/hosts."""
    root = tempfile.mkdtemp(prefix="vantrel-chroot-")
    with tarfile.open(path) as t:
        t.extractall(root, filter="tar") if hasattr(tarfile, "data_filter") else t.extractall(root)
    os.makedirs(os.path.join(root, "dev"))
    os.mknod(os.path.join(root, "dev/null"), stat.S_IFCHR | 0o666, os.makedev(1, 3))
    os.chmod(os.path.join(root, "dev/null"), 0o666)
    os.makedirs(os.path.join(root, "etc"))
    with open(os.path.join(root, "etc/hosts"), "w") as f:
        f.write("127.0.0.1 localhost\n")
    os.makedirs(os.path.join(root, "node"))
    return root


def in_chroot(root, folder):
    def enter():
        os.chroot(root)
        os.chdir("/" + folder)
    return enter


def run_help(root, folder, program, platform, want):
    try:
        r = subprocess.run(["/" + folder + "/" + program, "-h"], preexec_fn=in_chroot(root, folder),
                           env={}, stdin=subprocess.DEVNULL, capture_output=True, timeout=LIMIT)
    except (OSError, subprocess.SubprocessError) as e:
        return check(False, f"{platform}: {program} -h in the chroot: {e}")
    return check(r.returncode == 0 and r.stderr.startswith(want),
                 f"{platform}: {program} -h in the chroot (status {r.returncode}, {r.stderr[:60]!r})")


class Caller:
    """The caller's end of the line the door inherits, reading everything
    the door and the companion send into one buffer."""

    def __init__(self, sock):
        self.sock = sock
        self.seen = b""

    def read_until(self, needle, times=1):
        until = time.monotonic() + LIMIT
        while self.seen.count(needle) < times:
            left = until - time.monotonic()
            if left <= 0:
                return False
            self.sock.settimeout(left)
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                return False
            if not chunk:
                return False
            self.seen += chunk
        return True


def board_once(listener, served):
    """A board on loopback: one call, its greeting, then it hangs up."""
    listener.settimeout(LIMIT)
    try:
        conn, _ = listener.accept()
    except OSError:
        return
    with conn:
        conn.sendall(BOARD_BYTES)
        served.append(True)


def whole_path(root, folder, platform):
    """The list, Enter on the loopback board's row, the board's bytes,
    the list again, Esc, exit 0."""
    listener = socket.create_server(("127.0.0.1", 0))
    port = listener.getsockname()[1]
    served = []
    board = threading.Thread(target=board_once, args=(listener, served), daemon=True)
    board.start()
    with open(os.path.join(root, "node/list.csv"), "w") as f:
        f.write("BBS Name,Telnet Address,Sysop Name,BBS Type\n"
                f"Loopback Board,localhost:{port},Tess,Test\n"
                "Far Away Board,faraway.example:23,Nobody,Test\n")
    # A real TCP line on loopback, as a BBS hands the door.
    line = socket.create_server(("127.0.0.1", 0))
    caller_sock = socket.create_connection(line.getsockname(), timeout=LIMIT)
    bbs_sock, _ = line.accept()
    line.close()
    with open(os.path.join(root, "node/DOOR32.SYS"), "w") as f:
        f.write(f"2\n{bbs_sock.fileno()}\n38400\nKorvane\n7\nAda Caller\nada\n50\n60\n1\n1\n")
    door = None
    try:
        door = subprocess.Popen(
            ["/" + folder + "/vantrel", "-T/" + folder + "/telnetdoor", "-D/node", "-C/node/list.csv"],
            preexec_fn=in_chroot(root, folder), pass_fds=[bbs_sock.fileno()],
            env={"TELNETDOOR_ALLOW": "127.0.0.0/8,::1"},
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        caller = Caller(caller_sock)
        ok = check(caller.read_until(b"Loopback Board") and caller.read_until(b"Far Away Board"),
                   f"{platform}: the door shows the list")
        if ok:
            caller_sock.sendall(b"\r")
            ok = check(caller.read_until(BOARD_BYTES), f"{platform}: the board's bytes through the companion")
        if ok:
            ok = check(caller.read_until(b"Far Away Board", 2), f"{platform}: back at the list after the call")
        if ok:
            caller_sock.sendall(b"\x1b")
            check(caller.read_until(GOODBYE), f"{platform}: Esc says goodbye")
        try:
            _, err = door.communicate(timeout=LIMIT)
            check(door.returncode == 0 and served == [True],
                  f"{platform}: the door ends with status 0 (got {door.returncode}, {err[:300]!r})")
        except subprocess.TimeoutExpired:
            check(False, f"{platform}: the door ends")
        if not ok:
            print(f"     the caller saw: {caller.seen[-1500:]!r}")
    finally:
        if door and door.poll() is None:
            door.kill()
            door.wait()
        caller_sock.close()
        bbs_sock.close()
        listener.close()
        board.join(LIMIT)


def check_linux(platform, path, files, prefix):
    machine, elf_class = ELF[platform]
    for program in ("vantrel", "telnetdoor"):
        check(elf_is_static(files[prefix + program][1], machine, elf_class),
              f"{platform}: {program} is a static program for its machine")
    if platform != "linux-x86_64" and not ensure_binfmt(platform):
        return
    folder = prefix.rstrip("/")
    root = unpack_root(path, folder)
    try:
        run_help(root, folder, "vantrel", platform, DOOR_HELP_START)
        run_help(root, folder, "telnetdoor", platform, COMPANION_HELP_START)
        whole_path(root, folder, platform)
    finally:
        subprocess.run(["rm", "-rf", "--one-file-system", root], check=False)


# --- Windows ---------------------------------------------------------------

def imports(tool, data):
    with tempfile.NamedTemporaryFile(suffix=".exe") as f:
        f.write(data)
        f.flush()
        r = subprocess.run([tool, "-p", f.name], capture_output=True, text=True, check=False)
    return [m.lower() for m in re.findall(r"DLL Name: (\S+)", r.stdout)]


def version_resource(tool, data):
    with tempfile.NamedTemporaryFile(suffix=".exe") as f:
        f.write(data)
        f.flush()
        r = subprocess.run([tool, "-i", f.name, "-J", "coff", "-O", "rc"],
                           capture_output=True, text=True, check=False)
    return r.stdout


def check_windows(platform, path, files, version):
    arch = "x86_64" if platform == "win64" else "i686"
    objdump = f"{arch}-w64-mingw32-objdump"
    windres = f"{arch}-w64-mingw32-windres"
    for program in ("vantrel", "telnetdoor"):
        data = files[program + ".exe"][1]
        dlls = imports(objdump, data)
        check(dlls and set(dlls) <= SYSTEM_DLLS, f"{platform}: {program}.exe imports system DLLs only {dlls}")
        rc = version_resource(windres, data)
        major, minor, patch = version.split(".")
        check(f'VALUE "ProductVersion", "{version}"' in rc and f'VALUE "FileVersion", "{version}"' in rc
              and f"FILEVERSION {major}, {minor}, {patch}, 0" in rc
              and f'VALUE "OriginalFilename", "{program}.exe"' in rc
              and 'VALUE "ProductName", "vantrel"' in rc and 'VALUE "FileDescription"' in rc,
              f"{platform}: {program}.exe carries version {version} in its version resource")
    if platform == "win64":
        run_wine(path)


def run_wine(path):
    """The 64-bit programs under Wine, from a folder of the archive alone.
    The Wine prefix is the caller's (WINEPREFIX, already booted) or one of
    its own, booted and stopped here."""
    own_prefix = "WINEPREFIX" not in os.environ
    env = dict(os.environ, WINEDEBUG="-all", WINEARCH="win64")
    if own_prefix:
        env["WINEPREFIX"] = os.path.join(SOURCE, "build", "dist-test", "wineprefix")
        os.makedirs(env["WINEPREFIX"], exist_ok=True)
        subprocess.run(["wineserver", "-p"], env=env, check=False)
        subprocess.run(["wine", "wineboot", "-i"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False, timeout=300)
    folder = tempfile.mkdtemp(prefix="vantrel-win64-")
    try:
        with zipfile.ZipFile(path) as z:
            z.extractall(folder)

        def wine(*args):
            try:
                return subprocess.run(["wine", *args], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                      capture_output=True, timeout=LIMIT)
            except subprocess.TimeoutExpired:
                return subprocess.CompletedProcess(args, None, b"", b"timed out")

        r = wine("vantrel.exe", "-h")
        check(r.returncode == 0 and r.stderr.startswith(DOOR_HELP_START),
              f"win64: vantrel.exe -h under Wine {r.stderr[:60]!r}")
        r = wine("telnetdoor.exe", "-h")
        check(r.returncode == 0 and r.stderr.startswith(COMPANION_HELP_START),
              f"win64: telnetdoor.exe -h under Wine {r.stderr[:60]!r}")
        # No dropfile: the console, here redirected output; the sample list
        # beside the door; end of input leaves the door.
        r = wine("vantrel.exe")
        check(r.returncode == 0 and b"Korvane Central" in r.stdout and b"Night Owl Exchange" in r.stdout,
              f"win64: vantrel.exe shows the sample list on redirected output (status {r.returncode})")
    finally:
        subprocess.run(["rm", "-rf", folder], check=False)
        if own_prefix:
            subprocess.run(["wineserver", "-k"], env=env, check=False)


def main():
    dist = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE, "dist"))
    version = project_version()
    only = os.environ.get("DIST_TEST_ONLY", "").split()
    archives = []
    for platform in ["linux-x86_64", "linux-aarch64", "linux-armhf", "win32", "win64"]:
        found = check_archive(dist, version, platform)
        if found is None:
            continue
        path, files, prefix = found
        archives.append(path)
        if only and platform not in only:
            continue
        if platform.startswith("linux"):
            check_linux(platform, path, files, prefix)
        else:
            check_windows(platform, path, files, version)
    check_sums(dist, archives)
    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        return 1
    print("all archive checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
