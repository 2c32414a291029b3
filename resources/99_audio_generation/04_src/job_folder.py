"""The folders a synthesis writes into, held by descriptor.

The program names an output folder, judged with the links of its path resolved (a user's
Documents may well be a link to another disk); this server writes only below it. A link of the
process file system on the way ("/proc/self/cwd") is refused: it leads elsewhere in every
process. The folder's resolved path is then reached from the root one component at a time
without following a link (a part swapped for a link meanwhile is refused), and everything below
it is made and opened relative to the descriptors met on the way, never by a path again: a
folder swapped for a link in the middle of a job cannot send a write elsewhere. Files are only
ever created, never opened when they exist: what was there before the job (someone's
"output_paragraph_001.wav") is neither overwritten nor removed, and the clean-up removes a name
only while it still is the file this job made.
"""

import datetime
import errno
import os
import stat
from pathlib import Path

JOB_FILE = "config.json"

_FOLLOW_NOTHING = os.O_NOFOLLOW | os.O_CLOEXEC
# Folders on the way are only passed through: they need no read permission.
_PASS_THROUGH = os.O_PATH | os.O_DIRECTORY | _FOLLOW_NOTHING
_LIST = os.O_RDONLY | os.O_DIRECTORY | _FOLLOW_NOTHING
_CREATE = os.O_WRONLY | os.O_CREAT | os.O_EXCL | _FOLLOW_NOTHING


class FolderError(Exception):
    """Why a folder or file of the job cannot be used; the text goes to the client."""


class LinkRefused(FolderError):
    """The output folder's path goes through a link."""


def _identity(status):
    return status.st_dev, status.st_ino


class Folder:
    """An open folder and the path it was reached by (the path only names it in texts and
    events; every access goes through the descriptor)."""

    def __init__(self, fd, path):
        self.fd = fd
        self.path = Path(path)

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None

    def _lstat(self, name):
        try:
            return os.stat(name, dir_fd=self.fd, follow_symlinks=False)
        except OSError:
            return None

    def is_job_folder(self):
        """Whether it holds the job file, as a file of its own (a link to one does not
        count, as the program does not count it)."""
        found = self._lstat(JOB_FILE)
        return found is not None and stat.S_ISREG(found.st_mode)

    def entries(self):
        """The names in it and whether each is a folder of its own (links are not)."""
        with os.scandir(self.fd) as listing:
            return [(entry.name, entry.is_dir(follow_symlinks=False)) for entry in listing]

    def cannot_write(self, name, error):
        """The text of a failed write of name in this folder."""
        if os.fstat(self.fd).st_nlink == 0:
            return f"Không ghi được {self.path / name}: thư mục {self.path} đã bị xoá"
        if isinstance(error, FileExistsError):
            return f"Không ghi được {self.path / name}: đã có một mục cùng tên, không ghi đè"
        return f"Không ghi được {self.path / name}: {error.strerror or error}"

    def make_folder(self, name):
        """A new folder inside, made by this call (one that exists is a FileExistsError)."""
        os.mkdir(name, dir_fd=self.fd)
        return Folder(os.open(name, _LIST, dir_fd=self.fd), self.path / name)

    def create_file(self, name):
        """A binary file object on a new file inside, and its identity for remove_file."""
        try:
            fd = os.open(name, _CREATE, 0o666, dir_fd=self.fd)
        except OSError as error:
            raise FolderError(self.cannot_write(name, error)) from error
        return os.fdopen(fd, "w+b"), _identity(os.fstat(fd))

    def open_file(self, name, identity):
        """A binary file object for reading a file this job made."""
        fd = os.open(name, os.O_RDONLY | _FOLLOW_NOTHING, dir_fd=self.fd)
        if _identity(os.fstat(fd)) != identity:
            os.close(fd)
            raise FolderError(f"Tệp {self.path / name} đã bị thay thế trong lúc tổng hợp")
        return os.fdopen(fd, "rb")

    def remove_file(self, name, identity):
        """Removes name while it is still the file with that identity; quiet otherwise."""
        found = self._lstat(name)
        if found is not None and _identity(found) == identity:
            try:
                os.unlink(name, dir_fd=self.fd)
            except OSError:
                pass

    def remove_folder(self, name):
        """Removes an empty folder inside; one that holds anything stays."""
        try:
            os.rmdir(name, dir_fd=self.fd)
        except OSError:
            pass

    def move_into_place(self, working, final, identity):
        """Gives the finished file working its final name; a final name that is taken is a
        FolderError and nothing is replaced."""
        try:
            try:
                os.link(working, final, src_dir_fd=self.fd, dst_dir_fd=self.fd,
                        follow_symlinks=False)
            except OSError as error:
                # A file system without hard links (FAT on a memory stick) moves by renaming,
                # once the final name is seen free.
                if error.errno not in (errno.EPERM, errno.EOPNOTSUPP, errno.EMLINK):
                    raise
                if self._lstat(final) is not None:
                    raise FileExistsError(errno.EEXIST, os.strerror(errno.EEXIST)) from error
                os.rename(working, final, src_dir_fd=self.fd, dst_dir_fd=self.fd)
                return
        except OSError as error:
            raise FolderError(self.cannot_write(final, error)) from error
        self.remove_file(working, identity)

    def holds_at_its_path(self, name, identity):
        """Whether the path that names the file still leads to it (the folder was not moved,
        removed or swapped while the job ran)."""
        try:
            return _identity(os.stat(self.path / name, follow_symlinks=False)) == identity
        except OSError:
            return False


def open_output_folder(path):
    """The output folder at an absolute path, reached by its resolved path and named by the
    path given, made with any missing parents. LinkRefused when a part of the resolved path is
    a link by the time it is reached; FolderError when a part is no folder or cannot be made."""
    path = Path(path)
    fd = os.open("/", _PASS_THROUGH)
    reached = Path("/")
    try:
        parts = resolved(path).parts[1:]
        for index, name in enumerate(parts):
            flags = _LIST if index == len(parts) - 1 else _PASS_THROUGH
            reached = reached / name
            try:
                step = os.open(name, flags, dir_fd=fd)
            except FileNotFoundError:
                try:
                    os.mkdir(name, dir_fd=fd)
                except FileExistsError:
                    pass  # made by someone else meanwhile: opened as any other below
                step = _open_step(fd, name, flags, reached)
            except OSError as error:
                step = _refuse_step(fd, name, reached, error)
            os.close(fd)
            fd = step
        if not parts:
            os.close(fd)
            fd = os.open("/", _LIST)
        return Folder(fd, path)
    except BaseException:
        os.close(fd)
        raise


def _proc_device():
    try:
        return os.stat("/proc").st_dev
    except OSError:
        return None


# Links followed while resolving an output folder's path before it counts as a loop.
MAX_LINKS = 40


def resolved(path):
    """An absolute path with its links resolved, as os.path.realpath resolves it, but for a
    link of the process file system (/proc/self/cwd, /dev/fd/3 ...): where that leads depends
    on the process that follows it, so the folder the program judged is not the one this
    server would reach, and it is LinkRefused."""
    proc = _proc_device()
    done, rest, links = Path("/"), list(Path(path).parts[1:]), 0
    while rest:
        name = rest.pop(0)
        if name == "..":
            done = done.parent
            continue
        step = done / name
        try:
            found = os.lstat(step)
        except OSError:
            # Missing (made by open_output_folder), or not reachable: said by the walk there.
            return Path(step, *rest)
        if not stat.S_ISLNK(found.st_mode):
            done = step
            continue
        links += 1
        if found.st_dev == proc or links > MAX_LINKS:
            raise LinkRefused(str(step))
        target = Path(os.readlink(step))
        rest = list(target.parts[1:] if target.is_absolute() else target.parts) + rest
        if target.is_absolute():
            done = Path("/")
    return done


def _open_step(fd, name, flags, reached):
    try:
        return os.open(name, flags, dir_fd=fd)
    except OSError as error:
        return _refuse_step(fd, name, reached, error)


def _refuse_step(fd, name, reached, error):
    try:
        found = os.stat(name, dir_fd=fd, follow_symlinks=False)
    except OSError:
        found = None
    if found is not None and stat.S_ISLNK(found.st_mode):
        raise LinkRefused(str(reached)) from error
    if found is not None and not stat.S_ISDIR(found.st_mode):
        raise FolderError(f"{reached} không phải là thư mục") from error
    raise FolderError(f"{reached}: {error.strerror or error}") from error


def make_job_folder(output, today=None):
    """A new job folder "YYYY-MM-DD_Audio_N" inside the open output folder. Numbers are taken
    as the largest present plus one; a folder made at the same moment by someone else moves
    this one on to the next number."""
    prefix = (today or datetime.date.today()).isoformat() + "_Audio_"
    numbers = [0]
    for name, is_folder in output.entries():
        rest = name[len(prefix):]
        if name.startswith(prefix) and rest.isdigit() and rest.isascii() and is_folder:
            numbers.append(int(rest))
    number = max(numbers) + 1
    while True:
        try:
            return output.make_folder(f"{prefix}{number}")
        except FileExistsError:
            number += 1
