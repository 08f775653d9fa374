"""Files a user names are read by one reader: Presentation(path),
Presentation.from_odp(path) and apply_theme(path) refuse a FIFO, a device
and a directory at once, with the same text, and a missing file keeps its
errno."""

from __future__ import annotations

import errno
import os
import subprocess
import sys
import textwrap

import pytest

import kavlo

READERS = {
    "Presentation": lambda path: kavlo.Presentation(path),
    "from_odp": lambda path: kavlo.Presentation.from_odp(path),
    "apply_theme": lambda path: kavlo.Presentation().apply_theme(path),
}


def error_of(reader: str, path) -> BaseException:
    with pytest.raises(Exception) as caught:
        READERS[reader](path)
    return caught.value


@pytest.fixture
def fifo(tmp_path):
    path = tmp_path / "pipe"
    os.mkfifo(path)
    return path


# A reader that waited for a writer would hang the suite: each FIFO read
# runs in a child process the guard kills.
FIFO_CHILD = textwrap.dedent(
    """
    import sys
    import kavlo
    kavlo.__path__.extend(p for p in sys.argv[3:] if p not in kavlo.__path__)
    reader, fifo = sys.argv[1], sys.argv[2]
    try:
        if reader == "Presentation":
            kavlo.Presentation(fifo)
        elif reader == "from_odp":
            kavlo.Presentation.from_odp(fifo)
        elif reader == "apply_theme":
            kavlo.Presentation().apply_theme(fifo)
        else:
            import kavlo._kavlo as m
            terms = m.FontEmbeddingLicense(authorized=True, identity="tests")
            m.EmbeddedFont(fifo, license=terms)
    except (kavlo.KavloError, OSError) as error:
        print(type(error).__name__, str(error), sep=": ")
    """
)


@pytest.mark.parametrize("reader, refusal", [
    ("Presentation", "PackageError: I/O error: {fifo}: not a regular file"),
    ("from_odp", "PackageError: I/O error: {fifo}: not a regular file"),
    ("apply_theme", "PackageError: I/O error: {fifo}: not a regular file"),
    ("EmbeddedFont", "OSError: not a regular file"),
])
def test_a_fifo_without_writer_is_refused_at_once_as_presentation_refuses_it(reader, refusal, fifo):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    try:
        done = subprocess.run([sys.executable, "-c", FIFO_CHILD, reader, str(fifo), *kavlo.__path__],
                              capture_output=True, text=True, env=env, timeout=60)
    except subprocess.TimeoutExpired:
        pytest.fail(f"{reader} waited on a FIFO without writer")
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == refusal.format(fifo=fifo)


@pytest.mark.parametrize("reader", sorted(READERS))
@pytest.mark.parametrize("device", ["/dev/zero", "/dev/null"])
def test_a_device_is_refused_as_not_a_regular_file(reader, device):
    error = error_of(reader, device)
    assert isinstance(error, kavlo.PackageError)
    assert str(error) == f"I/O error: {device}: not a regular file"


@pytest.mark.parametrize("kind, code, oserror", [
    ("directory", errno.EISDIR, IsADirectoryError),
    ("missing", errno.ENOENT, FileNotFoundError),
])
def test_system_failures_name_the_file_and_keep_their_errno(tmp_path, kind, code, oserror):
    path = tmp_path if kind == "directory" else tmp_path / "absent.odp"
    errors = {reader: error_of(reader, path) for reader in READERS}
    for reader, error in errors.items():
        assert isinstance(error, oserror) or f"(os error {code})" in str(error), (reader, error)
        assert str(path) in str(error), (reader, error)
    # The deck readers speak with one voice.
    assert type(errors["from_odp"]) is type(errors["Presentation"])
    assert str(errors["from_odp"]) == str(errors["Presentation"])
